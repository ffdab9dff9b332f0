#pragma once

#include "ip1/connections/core/Ip1Visitor.h"

// The variable manager is the part of a device's network adapter that answers for the adapter itself.

namespace pyx {

/// Runs its data as a transaction with the variable manager. The answer comes up the stack like any other.
class Ip1VariableManagerVisitor : public Ip1Visitor {
public:
    Ip1VariableManagerVisitor() { setName("Ip1VariableManagerVisitor"); }

    void doAtIp1BidiProtocol(Connectable& layer, Connectable*) override;
};

/// Turns the framing layer to the variable manager's channel, or back to its own.
class Ip1SetVariableManagerFlagVisitor : public Ip1Visitor {
public:
    Ip1SetVariableManagerFlagVisitor() { setName("Ip1SetVariableManagerFlagVisitor"); }

    void setFlag(bool flag);
    void doAtIp1NpaNtProtocol(Connectable& layer, Connectable*) override { applyTo(layer); }
    void doAtIp1RequestIdProtocol(Connectable& layer, Connectable*) override { applyTo(layer); }

private:
    void applyTo(Connectable& layer) const;

    bool flag_ = false;
};

} // namespace pyx
