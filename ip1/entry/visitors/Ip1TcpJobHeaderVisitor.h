#pragma once

#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

class NonBlockingWriter;

/// Makes a print connection send the header of the job that its data describes. If the job asks for true
/// end of job, the host's bidi connection to the same device is to be told of it.
///
/// The printer takes one job for each connection, so the header makes the job the calling thread's, and
/// is refused with ERROR_BUSY, sending nothing, when a job has begun on the connection already.
class Ip1TcpJobHeaderVisitor : public RegisteredVisitor<Ip1TcpJobHeaderVisitor, names::jobHeaderVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtNonBlockingWriter(Connectable& layer, Connectable* from) override;
    void doAtIp19400JobHeaderProtocol(Connectable& layer, Connectable* from) override;

private:
    NonBlockingWriter* writer_ = nullptr; // the top of the stack, on the way down to the header's layer
};

} // namespace pyx
