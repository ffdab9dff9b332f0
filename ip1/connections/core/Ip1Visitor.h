#pragma once

#include "framework/layers/Visitor.h"

namespace pyx {

/// A visitor with an operation for each class of IP layer. Unless overridden, each continues as the
/// operation for that kind of layer: the walk passes protocols, muxes and sessions, and ends at adapters.
///
/// An override knows the class of its layer, and may cast to it.
class Ip1Visitor : public Visitor {
public:
    using Operation = void (Ip1Visitor::*)(Connectable&, Connectable*);

    /// A layer's whole doAccept(Visitor&). With a prefix, it first logs that and the visitor's name.
    /// A visitor that is no Ip1Visitor ends here, as not handled.
    static void visit(Visitor& visitor, Operation operation, Connectable& layer,
                      const char* logPrefix = nullptr);

    // clang-format off
    virtual void doAtIp1Protocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1NpaWrapProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1BidiProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1NpaNtProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1RequestIdProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1SlpProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1TeojProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp19400JobHeaderProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1TcpXmlProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1TeojMux(Connectable& layer, Connectable* from) { doAtMux(layer, from); }
    virtual void doAtIp1RefinerMux(Connectable& layer, Connectable* from) { doAtMux(layer, from); }
    virtual void doAtIp1NonBlockingWriter(Connectable& layer, Connectable* from) { doAtNonBlockingWriter(layer, from); }
    virtual void doAtIp1TeojAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1TcpAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1TcpServerAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1UdpAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1RefinerAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1SlpDiscoveryAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp19200DiscoveryAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp19200UnicastDiscoverer(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp19200BroadcastDiscoverer(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1SlpDiscoverer(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1TeojSingleton(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    virtual void doAtIp1Session(Connectable& layer, Connectable* from) { doAtSession(layer, from); }
    virtual void doAtIp1ConfigurationSession(Connectable& layer, Connectable* from) { doAtSession(layer, from); }
    virtual void doAtIp1HttpPostProtocol(Connectable& layer, Connectable* from) { doAtProtocol(layer, from); }
    virtual void doAtIp1HttpPostAdapter(Connectable& layer, Connectable* from) { doAtAdapter(layer, from); }
    // clang-format on

    /// A new visitor of the same class, which the caller owns; null for those that only the module sends.
    virtual Ip1Visitor* clone() const { return nullptr; }

protected:
    /// The attached Data. Without one it throws 87, which the top of the stack makes the walk's status.
    Data& requireData() const;
};

/// What a host gets for a name that nobody registered. Its status is 1, before a walk and after.
class Ip1NullVisitor : public Ip1Visitor {
public:
    explicit Ip1NullVisitor(bool doRegister);

    void doAtIp1Protocol(Connectable&, Connectable*) override;
    void doAtIp1BidiProtocol(Connectable&, Connectable*) override;
    void doAtIp1UdpAdapter(Connectable&, Connectable*) override;
    Ip1Visitor* clone() const override { return new Ip1NullVisitor(false); }

private:
    void refuse(const char* where);
};

} // namespace pyx
