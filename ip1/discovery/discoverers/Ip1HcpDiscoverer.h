#pragma once

#include "ip1/discovery/discoverers/MethodDiscoverer.h"

namespace pyx {

/// Sends nothing itself: its one raw response describes the search that the HCP refiner is to make.
class Ip1HcpDiscoverer : public MethodDiscoverer, public DiscovererSingleton<Ip1HcpDiscoverer> {
public:
    Ip1HcpDiscoverer();

    std::uint32_t doDiscover(const std::string& request) override;

private:
    void startDiscovery(const DiscoveryParameters& parameters) override;
};

} // namespace pyx
