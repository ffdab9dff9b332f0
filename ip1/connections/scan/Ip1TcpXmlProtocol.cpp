#include "ip1/connections/scan/Ip1TcpXmlProtocol.h"

#include "export/common/log/Log.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/socket/StreamWrite.h"

namespace pyx {

void Ip1TcpXmlProtocol::doAccept(Data& chunk) {
    if (chunk.getStatus() != ERROR_SUCCESS) {
        splitter_ = {};
        Data failure;
        failure.setStatus(chunk.getStatus());
        deliverMessage(std::move(failure));
        return;
    }
    splitter_.feed(chunk.bytes());
    while (std::optional<Data> message = splitter_.next()) {
        if (message->getStatus() != ERROR_SUCCESS)
            LOG_ERROR(ip1Transport, "Ip1TcpXmlProtocol::doAccept() skips a message of more than "
                                        << MessageSplitter::longestMessage << " bytes");
        deliverMessage(std::move(*message));
    }
}

void Ip1TcpXmlProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1TcpXmlProtocol, *this);
}

void Ip1TcpXmlProtocol::doWrite(Data& payload) {
    passDownFramed(payload, makeLengthPrefix(payload));
    // To whoever runs a transaction, a lost connection is an exchange that got no answer.
    if (payload.getStatus() == connectionLost)
        payload.setStatus(ERROR_TIMEOUT);
}

std::uint32_t Ip1TcpXmlProtocol::doOpen() {
    splitter_ = {}; // what the last connection left unfinished would shift every message of this one
    return openSideB();
}

} // namespace pyx
