#pragma once

#include "export/common/threads/KernelObjects.h"
#include "export/common/threads/Thread.h"
#include "framework/layers/Layers.h"

#include <atomic>
#include <optional>

namespace pyx {

/// Frees the host from the device's pace: a write hands its bytes to a thread, which keeps at them until
/// side B has taken them all, and the next write waits for that. Only the first write goes straight down,
/// so that a useless connection shows at once.
///
/// A job lasts from an open to the close. A close that finds bytes still on their way cuts the job off: it
/// drops them, gets every waiting thread out, and fails with ERROR_OPERATION_ABORTED, as those threads and
/// the later calls of the job do. A write that finds the connection gone ends the job in the same way, at
/// once, but with ERROR_PRINT_CANCELLED: nothing more of it could reach the device. Whichever comes first
/// names the end of the job.
///
/// A caller may make the job its own. Then, while others hold the layer too, the writes and waits of
/// every other thread are refused with ERROR_BUSY, since they come from another job. Once some thread has
/// been refused a job of its own, the refused caller is still about, and may call on any thread. So from
/// then on only the owner's thread is taken, unless it was the one refused, and only until a wait for the
/// job's end has returned.
class NonBlockingWriter : public Session {
public:
    NonBlockingWriter();
    ~NonBlockingWriter() override;

    using Session::doAccept;
    void doAccept(Visitor& visitor) override { visitor.doAtNonBlockingWriter(*this, getSide(sideA)); }
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    /// Gives 0 once side B has taken everything. It waits for a slow device however long, but gives up,
    /// with the last failure, when side B has failed and taken nothing for the whole time-out; and at once
    /// when the job has ended (see above). A refused thread gets ERROR_BUSY: at once, unless the job under
    /// way may be its caller's (it comes from the owner's thread, or the layer has one user), which it
    /// waits for in the same way, so that the close after it does not cut that job off.
    std::uint32_t waitUntilIdle();

    /// Makes the job the calling thread's. ERROR_BUSY if some thread has done so already since the open;
    /// from then on, only the owner's calls are taken (see above).
    std::uint32_t beginJob();
    /// ERROR_BUSY while the job is another caller's (see above), else 0: for whatever would change the job
    /// on its way or add bytes to it.
    std::uint32_t refusalOfOtherCallers();

protected:
    void setTimeout(std::uint32_t timeout) { timeout_ = timeout; }
    /// Ends the job and closes side B, but keeps the thread.
    std::uint32_t closeJob();
    virtual void startThread() { writer_.start(); }

private:
    using Job = std::uint32_t;

    // On the host's threads.
    std::uint32_t writeFirst(Data& data, Job job);
    std::uint32_t writeBuffered(const Data& data, Job job);
    std::uint32_t refusal(Job job) const;
    bool isAnotherCallersJob(Job job) const;
    bool isShared() const { return getReferenceCount() > 1; }
    void becomeBusy();
    bool endJob();
    void cancelJob(std::uint32_t reason);
    void stopThread();

    // On the writer thread.
    std::uint32_t writerLoop();
    void emptyBuffer();
    std::uint32_t sendBuffer();
    void setStuck(std::uint32_t failure);
    void loseJob();
    bool takeOffer();

    std::uint32_t timeout_;

    CriticalSection writeLock_; // one host write at a time
    /// The bytes of the write that waits, copied meanwhile, so that the thread goes on to them without
    /// waiting for the host to wake. The thread's while offered_, else the host's.
    Data offer_;
    Data buffer_; // the thread's while busy_

    CriticalSection lock_; // guards every change of the following, and of the events
    std::atomic<Job> job_ = 0;
    std::optional<Job> cancelledJob_;
    std::uint32_t cancelledWith_ = ERROR_SUCCESS; // what the calls of cancelledJob_ give
    std::atomic<bool> accepting_ = false;
    std::atomic<bool> firstWrite_ = true;
    bool busy_ = false; // some thread has bytes for side B
    bool offered_ = false;
    std::uint32_t stuckWith_ = 0;
    std::uint32_t startFailure_ = 0;
    // Who may add to the job under way. Each open begins afresh.
    std::optional<std::uint32_t> owner_; // the thread that made it its own
    bool refused_ = false;               // some thread has been refused a job of its own since
    bool ownerRefused_ = false;          // the owner's thread, among them
    bool ended_ = false;                 // a wait for its end, not refused, has returned
    std::atomic<bool> running_ = false;

    Event work_{Event::autoReset};
    Event offerSettled_{Event::autoReset};
    Event idle_{Event::manualReset, true}; // while not busy_
    Event stuck_{Event::manualReset};      // while stuckWith_
    Event cancelled_{Event::manualReset};  // from a cancellation to the next open
    Worker<NonBlockingWriter> writer_{*this, &NonBlockingWriter::writerLoop};
};

} // namespace pyx
