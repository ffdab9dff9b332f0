#pragma once

#include "framework/layers/Layers.h"
#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {

/// The whole of a "configuration" connection: a place to send visitors to, with no device behind it.
class Ip1ConfigurationSession : public Session {
public:
    using Session::doAccept;
    void doAccept(Data&) override {}
    void doAccept(Visitor& visitor) override {
        Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1ConfigurationSession, *this,
                          "Ip1ConfigurationSession::doAccept(Visitor&) ");
    }
};

} // namespace pyx
