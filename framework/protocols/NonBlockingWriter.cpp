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
    owner_.reset();
    refused_ = ownerRefused_ = ended_ = false;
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

/// Callers cannot be told apart by their calls, only by their threads, and a pool may hand one thread to
/// several callers in turn. While others hold the layer, only the owner's thread is the job's. A layer with
/// one user has no other caller, until a header is refused: the refused caller is still about, on any
/// thread. From then on only the owner's thread is the job's, and only until a wait for the job's end has
/// returned. Nothing tells another caller's call on the owner's thread before that from the owner's own.
/// The caller holds lock_.
bool NonBlockingWriter::isAnotherCallersJob(Job job) const {
    if (job != job_ || !owner_)
        return false;
    if (GetCurrentThreadId() != *owner_)
        return refused_ || isShared();
    return refused_ && (ownerRefused_ || ended_);
}

std::uint32_t NonBlockingWriter::beginJob() {
    ScopedLock lock(lock_);
    if (owner_) {
        refused_ = true;
        ownerRefused_ = ownerRefused_ || GetCurrentThreadId() == *owner_;
        return ERROR_BUSY;
    }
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

// A refused call waits for the job under way where that may be its own caller's, so that the close after it
// does not cut the job off. Another caller's job is not waited for: it may take long, and the refused
// caller's close does not end it.
std::uint32_t NonBlockingWriter::waitUntilIdle() {
    const Job job = job_;
    bool refused = false;
    {
        ScopedLock lock(lock_);
        refused = isAnotherCallersJob(job);
        if (refused && GetCurrentThreadId() != owner_ && isShared())
            return ERROR_BUSY;
    }
    for (;; waitForEither(idle_, stuck_, INFINITE)) {
        ScopedLock lock(lock_);
        std::optional<std::uint32_t> outcome;
        if (job == cancelledJob_)
            outcome = cancelledWith_;
        else if (job != job_ || !busy_)
            outcome = ERROR_SUCCESS;
        else if (stuckWith_)
            outcome = stuckWith_;
        if (!outcome)
            continue;
        if (refused)
            return ERROR_BUSY;
        ended_ = ended_ || job == job_;
        return *outcome;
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
