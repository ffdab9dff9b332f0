#pragma once

#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

/// Makes a print connection send the header of the job that its data describes. If the job asks for true
/// end of job, the host's bidi connection to the same device is to be told of it.
class Ip1TcpJobHeaderVisitor : public RegisteredVisitor<Ip1TcpJobHeaderVisitor, names::jobHeaderVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp19400JobHeaderProtocol(Connectable& layer, Connectable* from) override;
};

} // namespace pyx
