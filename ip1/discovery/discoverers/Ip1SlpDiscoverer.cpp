#include "ip1/discovery/discoverers/Ip1SlpDiscoverer.h"

#include "export/common/log/Log.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/discoverers/DiscoveryVisitors.h"

namespace pyx {
namespace {

constexpr std::uint32_t deliveryTimeout = 30'000;

std::string rangesTextOf(const DiscoveryParameters& parameters) {
    std::string text;
    for (const auto& ranges : {parameters.getRanges(), parameters.exportAddresses()}) {
        for (const auto& [key, range] : ranges)
            text += toRangesText(range);
    }
    // A request whose every area was left out asked for none, not for all.
    return text.empty() && parameters.hasSkippedAreas() ? noRanges : text;
}

} // namespace

Ip1SlpDiscoverer::Ip1SlpDiscoverer()
    : NetworkDiscoverer({"Ip1SlpDiscoverer", names::slpDiscoverer}, &Ip1Visitor::doAtIp1SlpDiscoverer,
                        "SlpMulticastDiscoveryTimeout") {}

void Ip1SlpDiscoverer::startDiscovery(const DiscoveryParameters& parameters) {
    LOG_SCOPE(trace, ip1Discovery, "Ip1SlpDiscoverer::startDiscovery ");
    delivered_.reset();
    Connectable& top = connect(names::slpDiscoveryConnection, rangesTextOf(parameters));
    if (Ip1Discoverers::getInstance().isCancelled()) // while the connection was being opened
        return;
    sendQuery(top);
    if (Ip1Discoverers::getInstance().isCancelledWithin(timeout_))
        return; // the connection's close stops the listening too, and what is handed up then is dropped

    Ip1SlpStopListeningVisitor stop;
    walk(top, stop);
    delivered_.wait(deliveryTimeout);
}

void Ip1SlpDiscoverer::accept(std::string response) {
    LOG_SCOPE(trace, ip1Discovery, "Ip1SlpDiscoverer::accept(response) ");
    VariableAccess::setString(response, vars::refiner, names::slpRefiner);
    Ip1Discoverers::getInstance().addRawResponse(std::move(response));
}

} // namespace pyx
