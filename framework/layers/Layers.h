#pragma once

#include "export/common/system/Win32.h"
#include "framework/layers/Connectable.h"
#include "framework/layers/Visitor.h"

// The kinds of layer. A stack reads, from the top: a session, protocols, and an adapter or a mux of adapters.

namespace pyx {

/// Talks to the network.
class Adapter : public Connectable {
public:
    using Connectable::doAccept;
    void doAccept(Visitor& visitor) override { visitor.doAtAdapter(*this, getSide(sideA)); }
};

/// Whether a write failed because the connection beneath it is gone for good (reset, aborted or no longer
/// connected), so that nothing written after it can reach the device either. The TCP adapters already
/// report a reset or an abort as ERROR_PRINT_CANCELLED.
constexpr bool isConnectionGone(std::uint32_t status) {
    return status == ERROR_PRINT_CANCELLED || status == WSAECONNRESET || status == WSAECONNABORTED ||
           status == WSAENOTCONN;
}

/// Transforms what passes.
class Protocol : public Connectable {};

/// Faces the host.
class Session : public Connectable {};

/// A protocol that passes data, opens and closes straight through, until its subclass says otherwise.
class PassThroughProtocol : public Protocol {
public:
    using Protocol::doAccept;
    void doAccept(Data& data) override { passUp(data); }
    void doWrite(Data& data) override { passDown(data); }
    std::uint32_t doOpen() override { return openSideB(); }
    std::uint32_t doClose() override { return closeSideB(); }
};

} // namespace pyx
