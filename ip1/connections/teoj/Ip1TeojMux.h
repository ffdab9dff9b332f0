#pragma once

#include "framework/layers/Mux.h"

namespace pyx {

/// Holds all the listeners of the alert stack: its children are Ip1TeojAdapters.
class Ip1TeojMux : public Mux {
public:
    using Mux::doAccept;
    void doAccept(Visitor& visitor) override;
    /// Only the first user opens the listeners, and only the last closes them.
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

private:
    std::uint32_t users_ = 0; // open() and close() take turns
};

} // namespace pyx
