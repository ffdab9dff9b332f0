#include "ip1/connections/npa/Ip1RequestIdProtocol.h"

#include "export/common/system/Win32.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/npa/Frames.h"

namespace pyx {

void Ip1RequestIdProtocol::doAccept(Data& datagram) {
    datagram.consume(frames::requestIdReplyHeaderSize, false);
    passUp(datagram);
}

void Ip1RequestIdProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1RequestIdProtocol, *this,
                      "Ip1RequestIdProtocol::doAccept(Visitor&) ");
}

void Ip1RequestIdProtocol::doWrite(Data& data) {
    passDownFramed(data, makeRequestIdHeader(data, getChannelByte()));
}

Data Ip1RequestIdProtocol::makeRequestIdHeader(const Data& payload, std::uint8_t channel) {
    return Data(frames::requestIdRequest(channel, GetTickCount(), payload.bytes()));
}

} // namespace pyx
