#pragma once

#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {

class SocketAddress;

/// Carries a datagram through a refiner stack together with the device's end of it, which a Data cannot:
/// up with a reply and its sender, down with an acknowledgement and its destination.
class Ip1RefinerDataVisitor : public Ip1Visitor {
public:
    Ip1RefinerDataVisitor(Data& datagram, const SocketAddress& peer) : datagram_(datagram), peer_(peer) {}

    void doAtIp1NpaNtProtocol(Connectable& layer, Connectable*) override;
    void doAtIp1RefinerMux(Connectable& layer, Connectable* from) override;
    void doAtIp1RefinerAdapter(Connectable& layer, Connectable*) override;

private:
    Data& datagram_;
    const SocketAddress& peer_;
};

/// Finds out from which port the device last answered a refiner stack.
class Ip1GetUdpPortVisitor : public Ip1Visitor {
public:
    Ip1GetUdpPortVisitor() { setName("Ip1GetUdpPortVisitor"); }

    void doAtIp1RefinerMux(Connectable& layer, Connectable*) override;
    /// 0 if it has not answered.
    std::uint32_t getUdpPort() const { return udpPort_; }

private:
    std::uint32_t udpPort_ = 0;
};

} // namespace pyx
