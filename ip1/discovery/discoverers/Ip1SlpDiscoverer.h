#pragma once

#include "ip1/discovery/discoverers/NetworkDiscoverer.h"

namespace pyx {

/// Multicasts one SLP request and listens for its time-out. If the run has subnets or ranges, only
/// devices within them count.
class Ip1SlpDiscoverer : public NetworkDiscoverer, public DiscovererSingleton<Ip1SlpDiscoverer> {
public:
    Ip1SlpDiscoverer();

    /// Both on the adapter's reply thread.
    void accept(std::string response);
    void setRepliesDelivered() { delivered_.set(); }

private:
    void startDiscovery(const DiscoveryParameters& parameters) override;

    Event delivered_{Event::manualReset};
};

} // namespace pyx
