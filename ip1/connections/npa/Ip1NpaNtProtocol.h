#pragma once

#include "framework/protocols/BidiProtocol.h"
#include "framework/protocols/NpaNtResponse.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/npa/ChannelProtocol.h"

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
    std::uint32_t doClose() override;

    /// For a frame from one of several adapters: the acknowledgement goes back the way it came.
    void acceptThroughVisitor(Data& frame, const SocketAddress& sender);
    /// For a query that waits: hands up, on its thread, an answer held back for a likely copy once nothing
    /// else came in its grace, or at once if the wait `ends`. It waits for a receiver that is busy with the
    /// host for up to `patience` milliseconds. Gives in how many milliseconds to ask again.
    std::uint32_t offerHeldBack(bool waitEnds, std::uint32_t patience);

    Data makeFrame(const Data& payload, std::uint8_t channel);

private:
    template <class Send>
    void receive(const Data& frame, Send sendAcknowledgement);
    /// Under receiveLock_: lets the response know of the last request, if that is news.
    void takeInRequest();

    // Receivers take turns under this lock, and reach the mux and the host while they hold it. So a writer
    // never takes it: it raises the flag, and leaves the tidying up to the next receiver. A thread whose
    // wait for an answer ends takes it only if it is free within a moment.
    CriticalSection receiveLock_;
    NpaNtResponse response_; // guarded by receiveLock_
    std::atomic<std::uint32_t> requestAt_ = 0;
    std::atomic<bool> newRequest_ = false; // raised after requestAt_
};

/// Tells the bidi layer above that the NPA-NT layer holds back an answer for the query that waits.
class Ip1HeldBackVisitor : public Ip1Visitor {
public:
    Ip1HeldBackVisitor() { setName("Ip1HeldBackVisitor"); }

    void doAtIp1BidiProtocol(Connectable& layer, Connectable*) override {
        static_cast<BidiProtocol&>(layer).noteHeldBack();
    }
};

/// Asks the NPA-NT layer below for an answer that it held back; without one, nobody asks again.
class Ip1OfferHeldBackVisitor : public Ip1Visitor {
public:
    Ip1OfferHeldBackVisitor(bool waitEnds, std::uint32_t patience)
        : waitEnds_(waitEnds), patience_(patience) {
        setName("Ip1OfferHeldBackVisitor");
    }

    void doAtIp1NpaNtProtocol(Connectable& layer, Connectable*) override {
        askAgainIn_ = static_cast<Ip1NpaNtProtocol&>(layer).offerHeldBack(waitEnds_, patience_);
    }

    std::uint32_t askAgainIn() const { return askAgainIn_; }

private:
    bool waitEnds_;
    std::uint32_t patience_;
    std::uint32_t askAgainIn_ = INFINITE;
};

} // namespace pyx
