#include "framework/protocols/NonBlockingWriter.h"

#include "export/common/errors/Exception.h"
#include "export/common/settings/Settings.h"
#include "framework/layers/Abortable.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr DwordSetting nbwTimeout{sections::settings, "NbwTimeout", 4000};
constexpr std::uint32_t retryPause = 500;
/// How long a close leaves side B open for a write that could not be aborted.
constexpr std::uint32_t stopTimeout = 30'000;

void abortWritesFrom(Connectable* layer) {
    for (; layer; layer = layer->getSide(Connectable::sideB)) {
        if (auto* abortable = dynamic_cast<Abortable*>(layer))
            abortable->abortWrites();
    }
}

} // namespace

NonBlockingWriter::NonBlockingWriter() : timeout_(nbwTimeout.read()) {}

NonBlockingWriter::~NonBlockingWriter() {
    codeOf([this] {
        endJob();
        idle_.wait(INFINITE);
        stopThread();
    });
}

std::uint32_t NonBlockingWriter::doOpen() {
    std::uint32_t startFailure = ERROR_SUCCESS;
    if (!writer_.isStarted()) {
        firstWrite_ = true;
        running_ = true;
        startFailure = codeOf([this] { startThread(); });
    }
    const std::uint32_t result = openSideB();

    ScopedLock lock(lock_);
    cancelled_.reset();
    ++job_;
    startFailure_ = startFailure;
    accepting_ = result == ERROR_SUCCESS && writer_.isStarted();
    return result;
}

std::uint32_t NonBlockingWriter::doClose() {
    const std::uint32_t result = closeJob();
    stopThread();
    return result;
}

std::uint32_t NonBlockingWriter::closeJob() {
    if (endJob())
        return closeSideB();
    idle_.wait(stopTimeout);
    closeSideB();
    idle_.wait(INFINITE);
    ScopedLock lock(lock_);
    return cancelledWith_;
}

/// True if side B had taken the whole job. Else the job is cut off, unless the connection was lost first.
bool NonBlockingWriter::endJob() {
    {
        ScopedLock lock(lock_);
        accepting_ = false;
        if (!busy_)
            return true;
        cancelJob(ERROR_OPERATION_ABORTED);
    }
    abortWritesFrom(getSide(sideB));
    return false;
}

/// Refuses the rest of the job with `reason`, and gets the threads that wait for it out. The first reason
/// stands. The caller holds lock_.
void NonBlockingWriter::cancelJob(std::uint32_t reason) {
    accepting_ = false;
    if (cancelledJob_ == job_)
        return;
    cancelledJob_ = job_;
    cancelledWith_ = reason;
    cancelled_.set();
    if (offered_)
        offerSettled_.set();
}

void NonBlockingWriter::stopThread() {
    running_ = false;
    work_.set();
    writer_.join();
    work_.reset(); // in case there was no thread to take it
}

void NonBlockingWriter::doWrite(Data& data) {
    const Job job = job_; // by the time that it is this write's turn, another job may have begun
    data.setBytesWritten(0);
    {
        ScopedLock lock(lock_); // not waiting for the owner's write, since this one would be refused anyway
        if (isAnotherCallersJob(job))
            return data.setStatus(ERROR_BUSY);
    }
    ScopedLock turn(writeLock_);
    if (firstWrite_)
        return data.setStatus(writeFirst(data, job));
    data.setStatus(writeBuffered(data, job));
    if (data.getStatus() == ERROR_SUCCESS)
        data.setBytesWritten(data.getLength());
}

/// Why the job takes no bytes; 0 if it does.
std::uint32_t NonBlockingWriter::refusal(Job job) const {
    if (isAnotherCallersJob(job))
        return ERROR_BUSY;
    if (accepting_ && job == job_)
        return ERROR_SUCCESS;
    if (job == cancelledJob_)
        return cancelledWith_;
    return startFailure_ ? startFailure_ : ERROR_INVALID_HANDLE;
}

/// Callers cannot be told apart by their calls, only by their threads. A layer with one user has no other,
/// but a thread that was refused a job of its own still sends one: its calls would go into the job under way.
/// So would every thread of a user who was refused one while alone on the layer.
bool NonBlockingWriter::isAnotherCallersJob(Job job) const {
    if (ownedJob_ != job)
        return false;
    const std::uint32_t thread = GetCurrentThreadId();
    if (refusedJob_ == job && (refusedAll_ || std::ranges::find(refused_, thread) != refused_.end()))
        return true;
    return owner_ != thread && getReferenceCount() > 1;
}

std::uint32_t NonBlockingWriter::beginJob() {
    ScopedLock lock(lock_);
    if (ownedJob_ == job_) {
        if (refusedJob_ != job_) {
            refused_.clear();
            refusedJob_ = job_;
            refusedAll_ = false;
        }
        refusedAll_ = refusedAll_ || getReferenceCount() <= 1;
        if (std::ranges::find(refused_, GetCurrentThreadId()) == refused_.end())
            refused_.push_back(GetCurrentThreadId());
        return ERROR_BUSY;
    }
    ownedJob_ = job_;
    owner_ = GetCurrentThreadId();
    return ERROR_SUCCESS;
}

std::uint32_t NonBlockingWriter::refusalOfOtherCallers() {
    ScopedLock lock(lock_);
    return isAnotherCallersJob(job_) ? ERROR_BUSY : ERROR_SUCCESS;
}

void NonBlockingWriter::becomeBusy() {
    idle_.reset();
    busy_ = true;
}

std::uint32_t NonBlockingWriter::writeFirst(Data& data, Job job) {
    {
        ScopedLock lock(lock_);
        if (const std::uint32_t refused = refusal(job))
            return refused;
        becomeBusy();
        firstWrite_ = false;
    }
    data.setStatus(ERROR_SUCCESS);
    const std::uint32_t thrown = codeOf([&] { passDown(data); });

    ScopedLock lock(lock_);
    busy_ = false;
    idle_.set();
    const std::uint32_t status = thrown ? thrown : data.getStatus();
    if (isConnectionGone(status) && accepting_)
        cancelJob(ERROR_PRINT_CANCELLED);
    return job == cancelledJob_ ? cancelledWith_ : status;
}

std::uint32_t NonBlockingWriter::writeBuffered(const Data& data, Job job) {
    offer_.clear();
    offer_.append(data);
    {
        ScopedLock lock(lock_);
        if (const std::uint32_t refused = refusal(job); refused || offer_.isEmpty())
            return refused;
        if (!busy_) {
            std::swap(buffer_, offer_);
            becomeBusy();
            work_.set();
            return ERROR_SUCCESS;
        }
        offered_ = true;
    }
    const bool settled = offerSettled_.wait(timeout_);

    ScopedLock lock(lock_);
    if (!settled)
        offerSettled_.reset(); // it may have been set since
    if (!std::exchange(offered_, false))
        return ERROR_SUCCESS;
    return settled ? cancelledWith_ : ERROR_TIMEOUT;
}

// Another caller's job is not waited for. A caller that owns the job under way and was refused another still
// waits for its own, so that its close, which would cancel what is still on its way, does not cut it off.
std::uint32_t NonBlockingWriter::waitUntilIdle() {
    for (const Job job = job_;; waitForEither(idle_, stuck_, INFINITE)) {
        ScopedLock lock(lock_);
        const bool refused = isAnotherCallersJob(job);
        if (refused && owner_ != GetCurrentThreadId() && !refusedAll_)
            return ERROR_BUSY;
        std::optional<std::uint32_t> outcome;
        if (job == cancelledJob_)
            outcome = cancelledWith_;
        else if (job != job_ || !busy_)
            outcome = ERROR_SUCCESS;
        else if (stuckWith_)
            outcome = stuckWith_;
        if (outcome)
            return refused ? ERROR_BUSY : *outcome;
    }
}

std::uint32_t NonBlockingWriter::writerLoop() {
    while (work_.wait(INFINITE) && running_) {
        do
            emptyBuffer();
        while (takeOffer());
    }
    return ERROR_SUCCESS;
}

void NonBlockingWriter::emptyBuffer() {
    std::optional<DWORD> failingSince;
    while (!buffer_.isEmpty() && accepting_) {
        const std::uint32_t length = buffer_.getLength();
        const std::uint32_t failure = sendBuffer();
        if (isConnectionGone(failure))
            return loseJob();
        if (buffer_.getLength() < length) {
            failingSince.reset();
            setStuck(ERROR_SUCCESS);
        } else if (!failingSince) {
            failingSince = GetTickCount();
        } else if (GetTickCount() - *failingSince >= timeout_) {
            setStuck(failure);
        }
        if (failure && !buffer_.isEmpty())
            cancelled_.wait(retryPause);
    }
}

/// One write to side B. What it took is gone from the buffer afterwards; taking nothing is a failure.
std::uint32_t NonBlockingWriter::sendBuffer() {
    const std::uint32_t length = buffer_.getLength();
    buffer_.setBytesWritten(0);
    buffer_.setStatus(ERROR_SUCCESS);
    if (const std::uint32_t thrown = codeOf([this] { passDown(buffer_); }))
        buffer_.setStatus(thrown);

    // Some layers consume what they take, others only count it.
    const std::uint32_t consumed = length - buffer_.getLength();
    const std::uint32_t taken = std::clamp(buffer_.getBytesWritten(), consumed, length);
    buffer_.consume(taken - consumed, false);
    return buffer_.getStatus() == ERROR_SUCCESS && taken == 0 ? ERROR_TIMEOUT : buffer_.getStatus();
}

void NonBlockingWriter::setStuck(std::uint32_t failure) {
    ScopedLock lock(lock_);
    if (std::exchange(stuckWith_, failure) != failure)
        failure ? stuck_.set() : stuck_.reset();
}

/// Nothing more of the job can reach the device, so it is cancelled now rather than retried until the
/// time-out. A close may have cancelled it already.
void NonBlockingWriter::loseJob() {
    ScopedLock lock(lock_);
    if (accepting_)
        cancelJob(ERROR_PRINT_CANCELLED);
}

/// Refills the buffer from the write that waits. If there is none, the layer is idle.
bool NonBlockingWriter::takeOffer() {
    ScopedLock lock(lock_);
    buffer_.clear();
    setStuck(ERROR_SUCCESS);
    if (offered_ && accepting_) {
        std::swap(buffer_, offer_);
        offered_ = false;
        offerSettled_.set();
        return true;
    }
    busy_ = false;
    idle_.set();
    return false;
}

} // namespace pyx
