#include "framework/host/Subject.h"

#include "export/common/log/Log.h"
#include "export/common/system/Win32.h"
#include "export/common/threads/KernelObjects.h"

#include <algorithm>

namespace pyx {
namespace {

/// The threads that are calling an observer of any subject, once for each call under way. The call that a
/// detach on such a thread would wait for may itself be waiting for that thread, in a detach of its own.
CriticalSection notifyingLock;
std::vector<std::uint32_t> notifyingThreads; // guarded by notifyingLock

bool isNotifying(std::uint32_t thread) {
    ScopedLock lock(notifyingLock);
    return std::ranges::find(notifyingThreads, thread) != notifyingThreads.end();
}

/// Marks the calling thread as notifying for as long as it lives, if there is memory for the mark.
class NotifyingMark {
public:
    NotifyingMark() {
        ScopedLock lock(notifyingLock);
        marked_ = codeOf([this] { notifyingThreads.push_back(thread_); }) == ERROR_SUCCESS;
    }
    NotifyingMark(const NotifyingMark&) = delete;
    ~NotifyingMark() {
        ScopedLock lock(notifyingLock);
        if (marked_)
            notifyingThreads.erase(std::ranges::find(notifyingThreads, thread_));
    }

private:
    const std::uint32_t thread_ = GetCurrentThreadId();
    bool marked_ = false;
};

} // namespace

Subject::Subject() : callEnded_(std::make_unique<Event>(Event::manualReset)) {}

Subject::~Subject() = default;

void Subject::attach(Observer* observer) {
    ScopedLock lock(lock_);
    if (observer)
        codeOf([&] { observers_.push_back(observer); });
}

void Subject::detach(Observer* observer) {
    {
        ScopedLock lock(lock_);
        if (const auto entry = std::ranges::find(observers_, observer); entry != observers_.end())
            observers_.erase(entry);
    }
    awaitCallsTo(observer);
}

void Subject::awaitCallsTo(Observer* observer) {
    const std::uint32_t self = GetCurrentThreadId();
    if (isNotifying(self))
        return;
    std::vector<std::uint64_t> awaited; // calls begun later are to an observer that is still attached
    ScopedLock lock(lock_);
    for (const Call& call : calls_) {
        if (call.observer == observer && call.thread != self)
            codeOf([&] { awaited.push_back(call.serial); });
    }
    const auto underWay = [&](std::uint64_t serial) {
        return std::ranges::find(calls_, serial, &Call::serial) != calls_.end();
    };
    ++detaching_;
    while (std::ranges::any_of(awaited, underWay)) {
        // Reset only while a call is under way, whose end sets it again.
        callEnded_->reset();
        lock_.leave();
        const std::uint32_t failure = codeOf([this] { callEnded_->wait(INFINITE); });
        lock_.enter();
        if (failure)
            break;
    }
    --detaching_;
}

std::vector<Observer*> Subject::snapshot() {
    ScopedLock lock(lock_);
    return observers_;
}

std::uint64_t Subject::beginCall(Observer* observer) {
    ScopedLock lock(lock_);
    if (std::ranges::find(observers_, observer) == observers_.end())
        return 0;
    calls_.push_back({observer, GetCurrentThreadId(), ++lastSerial_});
    return lastSerial_;
}

void Subject::endCall(std::uint64_t serial) {
    ScopedLock lock(lock_);
    std::erase_if(calls_, [serial](const Call& call) { return call.serial == serial; });
    if (detaching_ > 0)
        codeOf([this] { callEnded_->set(); });
}

template <class... Arguments>
void Subject::notify(Arguments&... arguments) {
    codeOf([&] {
        for (Observer* observer : snapshot()) {
            const std::uint64_t call = beginCall(observer);
            if (!call)
                continue;
            const std::uint32_t failure = codeOf([&] {
                const NotifyingMark mark;
                observer->update(arguments...);
            });
            endCall(call);
            if (failure)
                LOG_ERROR(ip1Discovery, "Observer::update() exception=" << failure);
        }
    });
}

void Subject::updateObservers(Notification& notification) {
    notify(notification);
}

void Subject::updateObservers(std::uint32_t id, const std::string& text) {
    notify(id, text);
}

void Subject::updateObservers(std::uint32_t id, Data& data) {
    notify(id, data);
}

void Subject::updateObservers(const std::string& text) {
    notify(text);
}

void Subject::updateObservers(Data& data) {
    notify(data);
}

} // namespace pyx
