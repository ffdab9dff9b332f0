#pragma once

#include "export/common/log/Log.h"
#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

/// Posts its data, and ends with the status of that write. The response goes up to the host meanwhile.
class Ip1HttpPostVisitor : public RegisteredVisitor<Ip1HttpPostVisitor, names::httpPostVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;

    void doAtIp1HttpPostProtocol(Connectable& layer, Connectable*) override {
        LOG_SCOPE(trace, ip1Transport, "Ip1HttpPostVisitor::doAtIp1HttpPostProtocol");
        Data& data = requireData();
        layer.doWrite(data);
        setStatus(data.getStatus());
    }
};

} // namespace pyx
