#pragma once

#include "framework/layers/Mux.h"
#include "ip1/connections/core/Ip1Visitor.h"

#include <atomic>

namespace pyx {

/// Puts a query to every port on which a device may be listening, and remembers the one that answered.
class Ip1RefinerMux : public Mux {
public:
    using Mux::doAccept;
    void doAccept(Visitor& visitor) override {
        Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1RefinerMux, *this, "Ip1RefinerMux::doAccept(v&) ");
    }
    /// All or none: nobody closes a stack that failed to open, so a receiver would outlive the layers above.
    std::uint32_t doOpen() override {
        const std::uint32_t failure = Mux::doOpen();
        if (failure)
            Mux::doClose();
        return failure;
    }
    /// Succeeds whatever the children say.
    std::uint32_t doClose() override {
        Mux::doClose();
        return status::success;
    }

    std::uint32_t getUdpPort() const { return udpPort_; }
    void setUdpPort(std::uint32_t port) { udpPort_ = port; }

private:
    std::atomic<std::uint32_t> udpPort_ = 0;
};

} // namespace pyx
