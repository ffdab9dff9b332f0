#include "ip1/discovery/discoverers/Ip19200UnicastDiscoverer.h"

#include "export/common/log/Log.h"
#include "export/common/network/Ipv4.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/discoverers/DiscoveryVisitors.h"
#include "ip1/discovery/discoverers/Ip19200Packets.h"

namespace pyx {

Ip19200UnicastDiscoverer::Ip19200UnicastDiscoverer()
    : NetworkDiscoverer({"Ip19200UnicastDiscoverer", names::unicastDiscoverer, "do nothing, success"},
                        &Ip1Visitor::doAtIp19200UnicastDiscoverer, "9200UnicastDiscoveryTimeout") {}

std::uint32_t Ip19200UnicastDiscoverer::doDiscover(const std::string& request) {
    LOG_SCOPE(trace, ip1Discovery, "Ip19200UnicastDiscoverer::doDiscover ");
    if (codeOf([&] { NetworkDiscoverer::doDiscover(request); }) != ERROR_SUCCESS)
        LOG_IN_SCOPE(trace, "Exception Occurred in startDiscovery");
    return ERROR_SUCCESS;
}

void Ip19200UnicastDiscoverer::startDiscovery(const DiscoveryParameters& parameters) {
    LOG_SCOPE(trace, ip1Discovery, "Ip19200UnicastDiscoverer::startDiscovery ");
    expectAnswers(parameters);
    for (const auto& [key, subnet] : parameters.getSubnets())
        sweep(subnet.hosts());
    for (const auto& [key, range] : parameters.getRanges())
        sweep(range);
    for (const std::string& address : parameters.getAddresses()) {
        if (!cancelled_)
            sendQuery(connectTo9200(address), address);
    }

    if (over_.wait(timeout_))
        LOG_DETAIL(ip1Discovery, "Discovery is over.  All single addresses have been found.");
    else
        LOG_DETAIL(ip1Discovery, "Discovery is over.  Timeout has now elapsed.");
}

void Ip19200UnicastDiscoverer::expectAnswers(const DiscoveryParameters& parameters) {
    const bool sweeps = !parameters.getSubnets().empty() || !parameters.getRanges().empty();

    ScopedLock lock(progressLock_);
    unanswered_ = sweeps ? std::set<std::string>() : parameters.getAddresses();
    cancelled_ = Ip1Discoverers::getInstance().isCancelled(); // while the names were being looked up, perhaps
    if (cancelled_ || (!sweeps && unanswered_.empty()))
        over_.set();
    else
        over_.reset();
}

void Ip19200UnicastDiscoverer::sweep(const AddressRange& range) {
    if (cancelled_)
        return;
    Connectable& top = connectTo9200(toDottedIpv4(range.first));
    // Wider than an address, so that it can pass the last one there is.
    for (std::uint64_t host = range.first; host <= range.last && !cancelled_; ++host)
        sendQuery(top, toDottedIpv4(static_cast<std::uint32_t>(host)));
}

void Ip19200UnicastDiscoverer::acceptResponse(const std::string& response) {
    Ip1Discoverers::getInstance().addRawResponse(with9200Refiners(response));

    // A link-local sender has a scope, also where the user gave none.
    const std::string sender = findString(response, vars::address).value_or("");
    ScopedLock lock(progressLock_);
    const bool awaited = unanswered_.erase(sender) || unanswered_.erase(sender.substr(0, sender.find('%')));
    if (awaited && unanswered_.empty())
        over_.set();
}

std::uint32_t Ip19200UnicastDiscoverer::doCancelDiscovery(const char* request) {
    LOG_SCOPE(trace, ip1Discovery, "Ip19200UnicastDiscoverer::doCancelDiscovery()");
    // A cancel ends the whole run, whichever method it names, and what the search still found would be
    // dropped: so the search ends too, rather than go on sending and waiting for nothing.
    const auto method = findString(request, vars::discoveryMethod);
    {
        ScopedLock lock(progressLock_);
        cancelled_ = true;
        over_.set();
    }
    Ip19200CancelDiscoveryVisitor cancel; // also ends a send that is blocked
    walkAllConnections(cancel);
    return method && method != names::unicastDiscoverer ? ERROR_NOT_FOUND : ERROR_SUCCESS;
}

Connectable* Ip19200UnicastDiscoverer::obtain(const char* type, const std::string& transportString) {
    return Ip1ConnectionManager::getInstance().doGetConnection(this, transportString, type);
}

void Ip19200UnicastDiscoverer::giveBack(Connectable* top) {
    Ip1ConnectionManager::getInstance().doReleaseConnection(top);
}

} // namespace pyx
