#pragma once

#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"

// A host sets these two variables on every transport of the suite. Here each job brings its own, so
// setting them succeeds and changes nothing.

namespace pyx {

class Ip1SetPortNameVisitor : public RegisteredVisitor<Ip1SetPortNameVisitor, names::setPortNameVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1ConfigurationSession(Connectable&, Connectable*) override { setStatus(status::success); }
};

class Ip1SetTeojVisitor : public RegisteredVisitor<Ip1SetTeojVisitor, names::setTeojVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1ConfigurationSession(Connectable&, Connectable*) override { setStatus(status::success); }
};

} // namespace pyx
