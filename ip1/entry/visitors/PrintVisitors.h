#pragma once

#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

class NpaWrapProtocol;

/// Waits until all that was written has gone to the network. A host that closes without it cancels the job.
class Ip1EndJobVisitor : public RegisteredVisitor<Ip1EndJobVisitor, names::endJob> {
public:
    explicit Ip1EndJobVisitor(bool doRegister = true) : RegisteredVisitor(doRegister) {
        setName(names::endJob);
    }
    void doAtNonBlockingWriter(Connectable& layer, Connectable*) override;
};

// The three below change the job on the connection, or add to it. While another caller's job is on it, each
// is refused at the top of the stack with ERROR_BUSY, as that caller's writes are.

/// Sends its data as it is, past the protocols. How that went is in the data; a refusal, in the visitor too.
class Ip1NamePrintJobVisitor : public RegisteredVisitor<Ip1NamePrintJobVisitor, names::namePrintJobVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtNonBlockingWriter(Connectable& layer, Connectable* from) override;
    void doAtIp1TcpAdapter(Connectable& layer, Connectable*) override;
};

/// Its data is a transport string with MaxWritePacketSize.
class Ip1SetMaxPacketSizeVisitor
    : public RegisteredVisitor<Ip1SetMaxPacketSizeVisitor, names::setMaxPacketSizeVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtNonBlockingWriter(Connectable& layer, Connectable* from) override;
    void doAtIp1NpaWrapProtocol(Connectable& layer, Connectable*) override;
};

/// Its data is one byte: 0 to print unwrapped, anything else to wrap and to wait for replies.
class Ip1SetNonNpaPrinterVisitor
    : public RegisteredVisitor<Ip1SetNonNpaPrinterVisitor, names::setNonNpaPrinterVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtNonBlockingWriter(Connectable& layer, Connectable* from) override;
    void doAtIp1NpaWrapProtocol(Connectable& layer, Connectable*) override;

private:
    void setNpaMode(NpaWrapProtocol& wrap) const;
};

} // namespace pyx
