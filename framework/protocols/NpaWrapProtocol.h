#pragma once

#include "export/common/threads/KernelObjects.h"
#include "framework/layers/Abortable.h"
#include "framework/layers/Layers.h"

#include <atomic>
#include <vector>

namespace pyx {

/// Cuts print data into NPA packets. With reply waits on, it sends each again until the device has
/// accepted it. The switches may be turned at any time, from any thread.
class NpaWrapProtocol : public PassThroughProtocol, public Abortable {
public:
    /// In milliseconds.
    struct Waits {
        std::uint32_t reply;
        std::uint32_t afterRejection;
        std::uint32_t afterFailure;
    };
    static constexpr Waits usualWaits{5000, 1000, 100};

    /// The packet size includes the header.
    NpaWrapProtocol(std::uint32_t maxPacketSize, bool waitForReply, bool npaOn,
                    const Waits& waits = usualWaits)
        : waits_(waits), maxPacketSize_(maxPacketSize), waitForReply_(waitForReply), npaOn_(npaOn) {}

    using PassThroughProtocol::doAccept;
    /// Keeps the answers to its own packets, and passes everything else up.
    void doAccept(Data& data) override;
    void doAccept(Visitor& visitor) override { visitor.doAtProtocol(*this, getSide(sideA)); }
    /// While wrapping, it consumes the bytes that are through and adds them to the data's count.
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    void abortWrites() override;

    void turnNpaOn() { npaOn_ = true; }
    void turnNpaOff() { npaOn_ = false; }
    bool isNpaOn() const { return npaOn_; }
    void turnReplyWaitOn() { waitForReply_ = true; }
    void turnReplyWaitOff() { waitForReply_ = false; }
    bool isReplyWaitOn() const { return waitForReply_; }
    void setMaxPacketSize(std::uint32_t size) { maxPacketSize_ = size; }
    std::uint32_t getMaxPacketSize() const { return maxPacketSize_; }
    void setReplyAttempts(std::uint32_t attempts) { replyAttempts_ = attempts; }

protected:
    /// The packet for the front of the data; empty if there is no room for any of it.
    virtual void makePacket(Data& packet, const Data& data, std::uint32_t& headerSize,
                            std::uint32_t& trailerSize);
    virtual void onGiveUp() {}
    virtual void sendPacket(Data& packet) { passDown(packet); }
    virtual bool isReplyFor(const Data& /*answer*/, const Data& /*packet*/) { return true; }

private:
    enum class Reply { accepted, rejected, missing, unrelated };

    bool send(Data& packet);
    bool sendUntilAccepted(Data& packet);
    Reply awaitReply(const Data& packet);
    void keepAnswers(bool keep);

    const Waits waits_;
    std::atomic<std::uint32_t> maxPacketSize_;
    std::atomic<bool> waitForReply_;
    std::atomic<bool> npaOn_;
    std::atomic<std::uint32_t> replyAttempts_ = 45;

    std::atomic<bool> aborted_ = false;
    Event abortEvent_{Event::manualReset}; // while aborted_; the pauses wait on it

    CriticalSection answersLock_; // guards the following
    bool keepingAnswers_ = false;
    std::vector<Data> answers_;
    Event replyEvent_{Event::manualReset}; // while there are answers
};

} // namespace pyx
