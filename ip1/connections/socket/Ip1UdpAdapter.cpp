#include "ip1/connections/socket/Ip1UdpAdapter.h"

#include "export/common/log/Log.h"
#include "export/common/text/Text.h"
#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {

void Ip1UdpAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1UdpAdapter, *this, "Ip1UdpAdapter::doAccept(Visitor&) ");
}

void Ip1UdpAdapter::doWrite(Data& data) {
    const std::uint32_t failure = sendDatagram(device_.get(), data);
    LOG_DETAIL(ip1Transport, "Ip1UdpAdapter::doWrite(" << toHexDump(data.bytes())
                                                       << (failure ? ") failed with error code="
                                                                   : ") succedded with bytes written=")
                                                       << (failure ? failure : data.getBytesWritten()));
}

std::uint32_t Ip1UdpAdapter::doOpen() {
    setUpOrThrow(ip1Transport, "Socket failure: ", [this] { openSocket(device_.get().getFamily()); });
    startReceiver();
    return ERROR_SUCCESS;
}

std::uint32_t Ip1UdpAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip1UdpAdapter::doClose ");
    return trace.setResult(codeOf([this] { stopReceiver(); }));
}

std::uint32_t Ip1UdpAdapter::receiver() {
    LOG_SCOPE(trace, ip1Transport, "Ip1UdpAdapter::receiver() ");
    return receiveDatagrams([this](Data& datagram, const SocketAddress& sender) {
        if (device_.follow(sender))
            passUp(datagram);
    });
}

} // namespace pyx
