#pragma once

#include "framework/protocols/NpaWrapProtocol.h"
#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {

/// The wrap layer of the print stack, which starts out wrapping.
class Ip1NpaWrapProtocol : public NpaWrapProtocol {
public:
    Ip1NpaWrapProtocol(std::uint32_t maxPacketSize, bool waitForReply)
        : NpaWrapProtocol(maxPacketSize, waitForReply, true) {}

    using NpaWrapProtocol::doAccept;
    void doAccept(Visitor& visitor) override {
        Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1NpaWrapProtocol, *this,
                          "Ip1NpaWrapProtocol::doAccept(Visitor&) ");
    }
};

} // namespace pyx
