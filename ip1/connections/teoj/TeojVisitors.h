#pragma once

#include "export/common/network/SocketAddress.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/core/Names.h"

// The visitors that walk the alert stack. Only the module sends them.

namespace pyx {

/// Goes down to the mux, and chooses the listener that a device can reach.
class Ip1LaunchTeojInfoVisitor : public Ip1Visitor {
public:
    Ip1LaunchTeojInfoVisitor() { setName(names::launchTeojInfoVisitor); }

    void setPrintAddress(const std::string& address) { printAddress_ = address; }
    void doAtIp1TeojMux(Connectable& layer, Connectable* from) override;

private:
    std::string printAddress_;
};

/// Takes the chosen listener up to the job-header layer. Its data is a transport string.
class Ip1TeojInfoVisitor : public Ip1Visitor {
public:
    Ip1TeojInfoVisitor() { setName(names::teojInfoVisitor); }

    void doAtIp19400JobHeaderProtocol(Connectable& layer, Connectable* from) override;
};

/// Carries a datagram up from a listener to the protocol, or the answer back down.
class Ip1TeojDataReceivedVisitor : public Ip1Visitor {
public:
    Ip1TeojDataReceivedVisitor(Data& datagram, const SocketAddress& sender)
        : datagram_(datagram), sender_(sender) {}

    /// A local address of the listener that received the datagram.
    void setText(const std::string& localAddress) { localAddress_ = localAddress; }
    void doAtIp1TeojProtocol(Connectable& layer, Connectable* from) override;
    void doAtIp1TeojAdapter(Connectable& layer, Connectable* from) override;

private:
    Data& datagram_;
    const SocketAddress& sender_;
    std::string localAddress_;
};

/// Goes up to the singleton, and tells the job's connection. Its data is the job id, low byte first.
class Ip1TeojVisitor : public Ip1Visitor {
public:
    Ip1TeojVisitor() { setName("VISITOR_TEOJ"); }

    void doAtIp1TeojSingleton(Connectable& layer, Connectable* from) override;
};

} // namespace pyx
