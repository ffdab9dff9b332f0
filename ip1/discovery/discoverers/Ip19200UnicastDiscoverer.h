#pragma once

#include "ip1/discovery/discoverers/NetworkDiscoverer.h"

namespace pyx {

/// Sends the 9200 query to each host of the subnets and ranges, and to each single address. It listens
/// for its time-out; with single addresses alone, only until each of them has answered.
class Ip19200UnicastDiscoverer : public NetworkDiscoverer,
                                 public DiscovererSingleton<Ip19200UnicastDiscoverer> {
public:
    Ip19200UnicastDiscoverer();

    /// A failure ends this method, and is not the run's result.
    std::uint32_t doDiscover(const std::string& request) override;
    /// Ends the search in any case; 1168 if the request's DiscoveryMethod names another method.
    std::uint32_t doCancelDiscovery(const char* request) override;

    /// On the receiver threads.
    void acceptResponse(const std::string& response);

private:
    void startDiscovery(const DiscoveryParameters& parameters) override;
    Connectable* obtain(const char* type, const std::string& transportString) override;
    void giveBack(Connectable* top) override;

    void expectAnswers(const DiscoveryParameters& parameters);
    void sweep(const AddressRange& range);

    CriticalSection progressLock_;     // guards every change of the three below
    std::set<std::string> unanswered_; // stays empty in a run that has to wait for its time-out anyway
    std::atomic<bool> cancelled_ = false;
    Event over_{Event::manualReset};
};

} // namespace pyx
