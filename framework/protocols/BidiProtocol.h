#pragma once

#include "export/common/threads/KernelObjects.h"
#include "framework/commands/CommandManager.h"
#include "framework/layers/Layers.h"

namespace pyx {

/// The layer of questions and answers. Coming up, it cuts the stream into packets. Going down, transact
/// writes a request and waits until its answer has gone up.
class BidiProtocol : public PassThroughProtocol {
public:
    /// What side B delivers.
    enum class Input {
        stream,    ///< The rest of a packet always follows.
        datagrams, ///< The rest of a packet may be lost, so the next request drops what is left over.
        messages,  ///< Whole already, empty ones too: each goes up as it is, even if it looks like a packet.
    };

    explicit BidiProtocol(Input input = Input::stream);

    using PassThroughProtocol::doAccept;
    void doAccept(Data& data) override;
    void doAccept(Visitor& visitor) override { visitor.doAtBidiProtocol(*this, getSide(sideA)); }
    std::uint32_t doClose() override;

    /// Writes the request and, if its language says that an answer will come, waits for its last part.
    /// Each keep-waiting packet and each part starts the time-out anew, unless side A turns it down with the
    /// status ERROR_CANCELLED; but eight time-outs after the write the wait ends in any case. The request's
    /// status is then 0, side B's failure, the status of what side B sent up in place of the answer, or
    /// ERROR_TIMEOUT if no part came, or the answer had not ended by then; ERROR_PRINT_CANCELLED at once if
    /// the layer is closed meanwhile. The answer itself goes to side A, like any packet, and so does a
    /// failure.
    virtual void transact(Data& request);

    /// Side B holds back an answer for the transaction under way, to offer it later (offerHeldBack).
    void noteHeldBack();

protected:
    /// Called on the waiting thread, which holds no lock of this layer but the transaction's, once side B
    /// has noted that it holds an answer back, then as often as it asks, and once more when the wait `ends`
    /// without an answer: side B may hand up, on this thread, what it held back until it was clear that
    /// nothing else comes. It may wait for that up to `patience` milliseconds, but for nothing that may wait
    /// for this thread. Gives in how many milliseconds it wants to be asked again: INFINITE for never.
    virtual std::uint32_t offerHeldBack(bool /*waitEnds*/, std::uint32_t /*patience*/) { return INFINITE; }

    /// Held for the whole of a transaction, since the users of a shared stack must take turns.
    CriticalSection transactionLock_;

private:
    /// What the device has sent that the waiting transaction has not seen yet. An answer outranks the rest.
    /// A failure is a status that side B sent up in place of an answer that it could not take.
    enum class News { none, keepWaiting, partOfAnswer, failure, answer };

    class Expectation;

    void deliver(Data& packet);
    /// Under lock_.
    News judge(const Data& packet) const;
    bool writeWhole(Data& request);
    /// The transaction's status.
    std::uint32_t awaitAnswer();

    const Input input_;
    const std::uint32_t timeout_;
    Data received_; // not yet a whole packet; side B hands packets up one at a time while the stack is open
    std::atomic<bool> dropLeftover_ = false;

    CriticalSection lock_;
    const Command* command_ = nullptr; // guarded by lock_; the one that waits for its answer
    std::uint64_t transaction_ = 0;    // guarded by lock_; counts them
    News news_ = News::none;           // guarded by lock_
    bool answerBegun_ = false;         // guarded by lock_; a part has gone up that announced more
    std::uint32_t failure_ = 0;        // guarded by lock_; the status of the failure, if that is the news
    bool closed_ = false;              // guarded by lock_; during the transaction, which then fails for good
    bool heldBack_ = false;            // guarded by lock_; side B has noted it since the waiter last looked
    Event newsArrived_{Event::autoReset};
};

} // namespace pyx
