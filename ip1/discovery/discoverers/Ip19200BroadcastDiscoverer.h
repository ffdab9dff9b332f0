#pragma once

#include "ip1/discovery/discoverers/NetworkDiscoverer.h"

namespace pyx {

/// Broadcasts the 9200 query to one subnet a second, and then listens for its time-out.
class Ip19200BroadcastDiscoverer : public NetworkDiscoverer,
                                   public DiscovererSingleton<Ip19200BroadcastDiscoverer> {
public:
    Ip19200BroadcastDiscoverer();

    /// On the receiver threads.
    void accept(const std::string& response);

private:
    void startDiscovery(const DiscoveryParameters& parameters) override;
};

} // namespace pyx
