#include "ip1/connections/npa/Ip1RefinerAdapter.h"

#include "export/common/log/Log.h"
#include "ip1/connections/npa/RefinerVisitors.h"

namespace pyx {

void Ip1RefinerAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1RefinerAdapter, *this);
}

void Ip1RefinerAdapter::doWrite(Data& data) {
    if (const std::uint32_t failure = sendDatagram(getAddress(), data))
        LOG_DETAIL(ip1Transport, "Ip1RefinerAdapter::doWrite() exception=" << failure);
}

std::uint32_t Ip1RefinerAdapter::doOpen() {
    LOG_SCOPE(trace, ip1Transport, "Ip1RefinerAdapter::doOpen()");
    const std::int16_t family = getAddress().getFamily();
    if (family == AF_INET)
        LOG_IN_SCOPE(trace, "IPv4");
    return trace.setResult(codeOf([&] {
        openSocket(family);
        startReceiver();
    }));
}

std::uint32_t Ip1RefinerAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip1RefinerAdapter::doClose()");
    return trace.setResult(codeOf([this] { stopReceiver(); }));
}

std::uint32_t Ip1RefinerAdapter::receiver() {
    LOG_SCOPE(trace, ip1Transport, "Ip1RefinerAdapter::receiver() ");
    LOG_IN_SCOPE(trace,
                 "Remote host=" << getAddress().toString() << " remote port=" << getAddress().getPort());
    return receiveDatagrams([this](Data& datagram, const SocketAddress& sender) {
        if (!device_.follow(sender))
            return;
        Ip1RefinerDataVisitor visitor(datagram, sender);
        walkUp(visitor);
    });
}

} // namespace pyx
