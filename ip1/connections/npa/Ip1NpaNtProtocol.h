#pragma once

#include "framework/protocols/NpaNtResponse.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/npa/ChannelProtocol.h"

#include <array>

namespace pyx {

class SocketAddress;

/// The NPA-NT framing: an answer comes in numbered frames, and each is acknowledged.
class Ip1NpaNtProtocol : public ChannelProtocol {
public:
    explicit Ip1NpaNtProtocol(std::uint16_t channel);

    using ChannelProtocol::doAccept;
    void doAccept(Data& frame) override;
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;

    /// For a frame from one of several adapters: the acknowledgement goes back the way it came.
    void acceptThroughVisitor(Data& frame, const SocketAddress& sender);
    /// For a wait that is ending without an answer: hands up, on the waiting thread, the one that frames
    /// taken for late copies make, since nothing better came. It waits for a receiver that is busy with the
    /// host for up to `patience` milliseconds.
    void handUpHeldBack(std::uint32_t patience);

    Data makeFrame(const Data& payload, std::uint8_t channel);

private:
    template <class Send>
    void receive(const Data& frame, Send sendAcknowledgement);
    /// The moment's tick count, or a few milliseconds later where one of the last requests carried it: a
    /// device that repeats a request's bytes in its answer then repeats no recent answer.
    std::uint32_t nextTickCount();

    // Receivers take turns under this lock, and reach the mux and the host while they hold it. So a writer
    // never takes it: it raises the flag, and leaves the tidying up to the next receiver. A thread whose
    // wait for an answer ends takes it only if it is free within a moment.
    CriticalSection receiveLock_;
    NpaNtResponse response_; // guarded by receiveLock_
    std::atomic<bool> newRequest_ = false;

    CriticalSection tickLock_;
    std::array<std::uint32_t, 8> lastTicks_{}; // guarded by tickLock_; of the last requests, the latest first
};

/// Asks the NPA-NT layer below for an answer that it held back.
class Ip1HandUpHeldBackVisitor : public Ip1Visitor {
public:
    explicit Ip1HandUpHeldBackVisitor(std::uint32_t patience) : patience_(patience) {
        setName("Ip1HandUpHeldBackVisitor");
    }

    void doAtIp1NpaNtProtocol(Connectable& layer, Connectable*) override {
        static_cast<Ip1NpaNtProtocol&>(layer).handUpHeldBack(patience_);
    }

private:
    std::uint32_t patience_;
};

} // namespace pyx
