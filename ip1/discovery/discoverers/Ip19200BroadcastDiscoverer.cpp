#include "ip1/discovery/discoverers/Ip19200BroadcastDiscoverer.h"

#include "export/common/log/Log.h"
#include "export/common/network/Ipv4.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/discoverers/Ip19200Packets.h"

namespace pyx {
namespace {

constexpr std::uint32_t pauseAfterBroadcast = 1000;

} // namespace

Ip19200BroadcastDiscoverer::Ip19200BroadcastDiscoverer()
    : NetworkDiscoverer({"Ip19200BroadcastDiscoverer", names::broadcastDiscoverer, "do nothing, success"},
                        &Ip1Visitor::doAtIp19200BroadcastDiscoverer, "9200BroadcastDiscoveryTimeout") {}

void Ip19200BroadcastDiscoverer::startDiscovery(const DiscoveryParameters& parameters) {
    LOG_SCOPE(trace, ip1Discovery, "Ip19200BroadcastDiscoverer::startDiscovery ");
    Ip1Discoverers& run = Ip1Discoverers::getInstance();
    for (const auto& [key, subnet] : parameters.getSubnets()) {
        const std::string broadcast = toDottedIpv4(subnet.whole().last);
        Connectable& top = connectTo9200(broadcast);
        if (run.isCancelled()) // while the connection was being opened
            return;
        sendQuery(top, broadcast);
        if (run.isCancelledWithin(pauseAfterBroadcast))
            return;
    }
    if (!run.isCancelledWithin(timeout_))
        LOG_DETAIL(ip1Discovery, "Discovery is over.  Timeout has now elapsed.");
}

void Ip19200BroadcastDiscoverer::accept(const std::string& response) {
    LOG_SCOPE(trace, ip1Discovery, "Ip19200BroadcastDiscoverer::accept(response) ");
    Ip1Discoverers::getInstance().addRawResponse(with9200Refiners(response));
}

} // namespace pyx
