#include "ip1/discovery/discoverers/Ip19200DiscoveryAdapter.h"

#include "export/common/log/Log.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/discoverers/DiscoveryVisitors.h"
#include "ip1/discovery/discoverers/Ip19200Packets.h"

namespace pyx {

void Ip19200DiscoveryAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp19200DiscoveryAdapter, *this);
}

void Ip19200DiscoveryAdapter::doWrite(Data&) {
    LOG_DETAIL(ip1Transport, "Write call without inetAddress not allowed.");
}

std::uint32_t Ip19200DiscoveryAdapter::doOpen() {
    setUpOrThrow(ip1Discovery, "Socket failure in Ip19200DiscoveryAdapter::doOpen() = ", [this] {
        openSocket(family_);
        makeRoomForBursts();
    });
    startReceiver();
    return ERROR_SUCCESS;
}

std::uint32_t Ip19200DiscoveryAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip19200DiscoveryAdapter::doClose()");
    return trace.setResult(codeOf([this] { stopReceiver(); }));
}

void Ip19200DiscoveryAdapter::sendQuery(const SocketAddress& destination) {
    Data query(query9200);
    sendDatagram(destination, query);
}

std::uint32_t Ip19200DiscoveryAdapter::cancelDiscovery() {
    LOG_SCOPE(trace, ip1Discovery, "Ip19200DiscoveryAdapter::cancelDiscovery");
    doClose();
    return trace.setResult(ERROR_SUCCESS);
}

std::uint32_t Ip19200DiscoveryAdapter::receiver() {
    LOG_DETAIL(ip1Discovery, "Ip19200DiscoveryAdapter::receiver()");
    return receiveDatagrams(std::bind_front(&Ip19200DiscoveryAdapter::handUp, this));
}

void Ip19200DiscoveryAdapter::handUp(Data& datagram, const SocketAddress& sender) {
    const auto reply = parse9200Reply(datagram.bytes());
    if (!reply)
        return;
    const std::string address = sender.toString();
    LOG_DETAIL(ip1Discovery, "Ip address that responded to the query " << address);

    Ip1DiscoveryDataVisitor visitor(datagram);
    visitor.setAddress(address);
    visitor.setModel(reply->fromVespid ? names::vespid : "");
    visitor.setIpv6(sender.getFamily() == AF_INET6);
    walkUp(visitor);
}

} // namespace pyx
