#pragma once

#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

/// Puts its data to the device as a request, and waits for the answer, which goes to the host's layer.
class Ip1BidiVisitor : public RegisteredVisitor<Ip1BidiVisitor, names::bidiDataVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1BidiProtocol(Connectable& layer, Connectable*) override;
    /// On a scanner's stack, where the outcome also goes into the data.
    void doAtBidiProtocol(Connectable& layer, Connectable*) override;
};

/// Asks whether the connection's port speaks NPA, and leaves 1 or 0 in its data as a little-endian DWORD.
class Ip1NpaModeVisitor : public RegisteredVisitor<Ip1NpaModeVisitor, names::getNpaModeVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1Session(Connectable& layer, Connectable*) override;
};

} // namespace pyx
