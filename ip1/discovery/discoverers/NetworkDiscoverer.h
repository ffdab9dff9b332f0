#pragma once

#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/discovery/discoverers/MethodDiscoverer.h"

namespace pyx {

/// A method that asks the network. It is the layer above its connections, whose replies come up as
/// visitors. However a run ends, its connections are closed and given back.
class NetworkDiscoverer : public Adapter, public MethodDiscoverer {
public:
    std::uint32_t doDiscover(const std::string& request) override;

    using Adapter::doAccept;
    void doAccept(Data&) override {}
    void doAccept(Visitor& visitor) override { Ip1Visitor::visit(visitor, operation_, *this); }
    /// It stands on many stacks at once, and is linked to none of them.
    bool setSide(std::int32_t, Connectable*) override { return false; }

protected:
    /// `operation` is what visitors do at this layer, and `timeoutSetting` says how long to listen.
    NetworkDiscoverer(const Description& description, Ip1Visitor::Operation operation,
                      const char* timeoutSetting);

    /// The top of an open stack, good until the run ends. Throws if it does not open.
    Connectable& connect(const char* type, const std::string& transportString);
    /// The same, for 9200 queries to addresses of that one's family.
    Connectable& connectTo9200(const std::string& address);
    void sendQuery(Connectable& top, const std::string& address = {});

    void walk(Connectable& top, Visitor& visitor);
    /// For any thread.
    void walkAllConnections(Visitor& visitor);

    /// Stacks come straight from their factories, unless a subclass knows another source.
    virtual Connectable* obtain(const char* type, const std::string& transportString);
    virtual void giveBack(Connectable* top);

    const std::uint32_t timeout_;

private:
    void releaseConnections();

    const Ip1Visitor::Operation operation_;
    CriticalSection connectionsLock_;       // held while receivers are joined, so they must never ask for it
    std::vector<Connectable*> connections_; // guarded by connectionsLock_; a shared one once for each share
};

} // namespace pyx
