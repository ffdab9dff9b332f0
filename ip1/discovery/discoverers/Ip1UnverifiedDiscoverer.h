#pragma once

#include "ip1/discovery/discoverers/MethodDiscoverer.h"

namespace pyx {

/// Takes the user's word that there is a device at an address.
class Ip1UnverifiedDiscoverer : public MethodDiscoverer, public DiscovererSingleton<Ip1UnverifiedDiscoverer> {
public:
    Ip1UnverifiedDiscoverer();

private:
    void startDiscovery(const DiscoveryParameters& parameters) override;
};

} // namespace pyx
