#pragma once

#include "framework/protocols/BidiProtocol.h"

namespace pyx {

/// The bidi layer of the NPA stacks, which can also put a request to the device's network adapter.
class Ip1BidiProtocol : public BidiProtocol {
public:
    using BidiProtocol::BidiProtocol;

    using BidiProtocol::doAccept;
    void doAccept(Notification& notification) override { passUp(notification); }
    void doAccept(Visitor& visitor) override;

    /// A transaction on the variable manager's channel. The request's status tells how it went.
    void writeVariableManagerData(Data& request);

protected:
    std::uint32_t offerHeldBack(bool waitEnds, std::uint32_t patience) override;

private:
    std::uint32_t switchToVariableManager(bool on);
};

} // namespace pyx
