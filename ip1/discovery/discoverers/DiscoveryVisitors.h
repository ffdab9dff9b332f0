#pragma once

#include "ip1/connections/core/Ip1Visitor.h"

// What passes between the discoverers and their connections. Hosts cannot ask for these.

namespace pyx {

/// Goes down and has the query sent. The address is the destination of a 9200 query; SLP has its own.
class Ip1DiscoveryVisitor : public Ip1Visitor {
public:
    explicit Ip1DiscoveryVisitor(std::string address) : address_(std::move(address)) {}

    void doAtIp19200DiscoveryAdapter(Connectable& layer, Connectable*) override;
    void doAtIp1SlpProtocol(Connectable& layer, Connectable*) override;

private:
    std::string address_;
};

/// Carries a reply up, and hands it to the discoverer as a transport string.
class Ip1DiscoveryDataVisitor : public Ip1Visitor {
public:
    explicit Ip1DiscoveryDataVisitor(const Data& datagram) : datagram_(datagram) {}

    /// The sender's, as numeric text.
    void setAddress(const std::string& address) { address_ = address; }
    void setModel(const std::string& model) { model_ = model; }
    void setIpv6(bool isIpv6) { isIpv6_ = isIpv6; }

    void doAtIp19200BroadcastDiscoverer(Connectable& layer, Connectable*) override;
    void doAtIp19200UnicastDiscoverer(Connectable& layer, Connectable*) override;
    /// Lets a reply pass only if it is whole, and about its own sender.
    void doAtIp1SlpProtocol(Connectable& layer, Connectable*) override;
    void doAtIp1SlpDiscoverer(Connectable& layer, Connectable*) override;

private:
    std::string make9200Response(const char* protocolFamily = nullptr) const;

    const Data& datagram_;
    std::string address_;
    std::string model_;
    bool isIpv6_ = false;
    std::string slpResponse_;
};

class Ip19200CancelDiscoveryVisitor : public Ip1Visitor {
public:
    Ip19200CancelDiscoveryVisitor() { setName("Ip19200CancelDiscoveryVisitor"); }
    void doAtIp19200DiscoveryAdapter(Connectable& layer, Connectable*) override;
};

class Ip1SlpStopListeningVisitor : public Ip1Visitor {
public:
    Ip1SlpStopListeningVisitor() { setName("Ip1SlpStopListeningVisitor"); }
    void doAtIp1SlpDiscoveryAdapter(Connectable& layer, Connectable*) override;
};

} // namespace pyx
