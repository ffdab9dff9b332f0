#include "ip1/discovery/discoverers/Ip1SlpDiscoveryAdapter.h"

#include "export/common/log/Log.h"
#include "ip1/discovery/discoverers/DiscoveryVisitors.h"
#include "ip1/discovery/discoverers/Ip1SlpDiscoverer.h"
#include "ip1/discovery/discoverers/SlpPackets.h"

namespace pyx {
namespace {

constexpr std::uint32_t multicastHops = 255;

} // namespace

void Ip1SlpDiscoveryAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1SlpDiscoveryAdapter, *this,
                      "Ip1SlpProtocol::doAccept(Visitor&) ");
}

void Ip1SlpDiscoveryAdapter::doWrite(Data& data) {
    sendDatagram(resolveSocketAddress(slpGroup, slpPort), data);
}

std::uint32_t Ip1SlpDiscoveryAdapter::doOpen() {
    LOG_SCOPE(trace, ip1Discovery, "Ip1SlpDiscoveryAdapter::doOpen()");
    setUpOrThrow(ip1Discovery, "Socket failure", [this] {
        openSocket(AF_INET, /*allowBroadcast=*/false);
        socket_.setOption(IPPROTO_IP, IP_MULTICAST_TTL, multicastHops);
        makeRoomForBursts();
    });
    startReceiver();
    return ERROR_SUCCESS;
}

std::uint32_t Ip1SlpDiscoveryAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip1SlpDiscoveryAdapter::doClose: ");
    return codeOf([this] { joinThreads(); });
}

void Ip1SlpDiscoveryAdapter::joinThreads() {
    stopReceiver();
    replyThread_.join();
}

bool Ip1SlpDiscoveryAdapter::isInRanges(std::uint32_t address) const {
    return pyx::isInRanges(rangesText_, address);
}

std::uint32_t Ip1SlpDiscoveryAdapter::receiver() {
    LOG_SCOPE(trace, ip1Transport, "Ip1SlpDiscoveryAdapter::receiver()");
    const std::uint32_t result = receiveDatagrams([this](Data& datagram, const SocketAddress& sender) {
        if (isInRanges(sender.getIpv4Address()))
            replies_.push_back({std::move(datagram), sender.getIpv4Address()});
    });
    replyThread_.launch(); // also after a socket failure: what came before it is good
    return result;
}

std::uint32_t Ip1SlpDiscoveryAdapter::receiveReplies() {
    for (const Reply& reply : std::exchange(replies_, {})) {
        Ip1DiscoveryDataVisitor visitor(reply.datagram);
        visitor.setAddress(SocketAddress::toDottedString(reply.sender));
        walkUp(visitor);
    }
    if (Ip1SlpDiscoverer* discoverer = Ip1SlpDiscoverer::findInstance())
        discoverer->setRepliesDelivered();
    return ERROR_SUCCESS;
}

} // namespace pyx
