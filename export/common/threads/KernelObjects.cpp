#include "export/common/threads/KernelObjects.h"

#include "export/common/errors/Exception.h"
#include "export/common/system/Security.h"
#include "export/common/threads/CriticalSection.h"

#include <algorithm>
#include <map>
#include <optional>

namespace pyx {

template <class Create>
void KernelObject::create(bool forEveryone, const char* failure, Create create) {
    std::optional<SecurityEveryone> everyone;
    SECURITY_ATTRIBUTES* attributes = forEveryone ? everyone.emplace(false).getSecurityAttributes() : nullptr;
    handle_.reset(create(attributes, name_.empty() ? nullptr : name_.c_str()));
    if (!handle_)
        THROW_LAST_ERROR(failure);
}

/// What the waits of this process have learnt of a named mutex that was held past a wait's time-out. It
/// outlives the mutexes of that name, so that the module, started anew beside a holder that hangs, does not
/// wait that out again.
class Mutex::Outage {
public:
    /// The one of that name.
    static std::shared_ptr<Outage> of(const std::string& name) {
        const ScopedLock held(namesLock_);
        std::shared_ptr<Outage>& outage = byName_[name];
        if (!outage)
            outage = std::make_shared<Outage>();
        return outage;
    }

    /// Whether a wait is to be brief: an outage has begun, and has not lasted its time yet.
    bool isUnderWay() {
        const ScopedLock held(lock_);
        if (underWay_ && GetTickCount() - since_ >= length_)
            end();
        return underWay_;
    }

    /// A wait of that time-out has run out: the whole ones beside it end, and later ones are brief.
    void begin(DWORD timeout) {
        const ScopedLock held(lock_);
        if (underWay_)
            return;
        constexpr std::uint64_t longest = MAXLONG; // well within a round of the tick count
        length_ = static_cast<DWORD>(std::min(timeout * lengthInTimeOuts, longest));
        since_ = GetTickCount();
        underWay_ = true;
        began_.set();
    }

    /// The mutex has been had: it is held too long no more.
    void end() {
        const ScopedLock held(lock_);
        if (!underWay_)
            return;
        underWay_ = false;
        began_.reset();
    }

    /// Set while an outage is under way.
    HANDLE began() const { return began_.getHandle(); }

private:
    /// Long enough that a hung holder costs a whole wait only once in eleven such times, and short enough
    /// that one that is well but keeps the mutex for longer than a brief wait, once the hung one has gone,
    /// costs refusals for no longer than that.
    static constexpr std::uint64_t lengthInTimeOuts = 10;

    static CriticalSection namesLock_;
    static std::map<std::string, std::shared_ptr<Outage>> byName_; // guarded by namesLock_

    CriticalSection lock_;
    bool underWay_ = false; // guarded by lock_, as are the two below
    DWORD since_ = 0;
    DWORD length_ = 0;
    Event began_{Event::manualReset}; // set while underWay_, and only by this
};

// Here, not in the function: a local static would need the runtime's thread support, which the module
// does without.
CriticalSection Mutex::Outage::namesLock_;
std::map<std::string, std::shared_ptr<Mutex::Outage>> Mutex::Outage::byName_;

Mutex::Mutex(bool initialOwner, std::string name, bool forEveryone) : KernelObject(std::move(name)) {
    createMutex(initialOwner, forEveryone);
    if (!getName().empty())
        outage_ = Outage::of(getName());
}

void Mutex::createMutex(bool initialOwner, bool forEveryone) {
    create(forEveryone, "Mutex::createMutex() CreateMutex failed", [&](auto* attributes, const char* name) {
        HANDLE mutex = CreateMutexA(attributes, initialOwner, name);
        // Ownership is granted only to the one who really creates the mutex.
        if (mutex && initialOwner && GetLastError() != ERROR_ALREADY_EXISTS)
            noteAcquired();
        return mutex;
    });
}

void Mutex::noteAcquired() {
    // Another owner on record ended without releasing, and its levels with it.
    levels_ = owner_.exchange(GetCurrentThreadId()) == GetCurrentThreadId() ? levels_ + 1 : 1;
}

bool Mutex::acquire(std::uint32_t timeout) {
    return timeout != 0 && wait(timeout) == WAIT_OBJECT_0;
}

bool Mutex::acquireUnlessHeldTooLong(std::uint32_t timeout, std::uint32_t brief) {
    if (!outage_ || timeout == 0)
        return acquire(timeout);
    bool had = false;
    if (timeout == INFINITE) {
        had = wait(INFINITE) == WAIT_OBJECT_0;
    } else if (outage_->isUnderWay()) {
        had = wait(std::min(timeout, brief)) == WAIT_OBJECT_0;
    } else {
        // In one piece, so that it keeps its place among the waits of other processes, which each let-go
        // serves in turn. Only one beside it that runs out ends it early.
        const DWORD woken = wait(timeout, outage_->began());
        if (woken == WAIT_TIMEOUT)
            outage_->begin(timeout);
        had = woken == WAIT_OBJECT_0;
    }
    if (had)
        codeOf([this] { outage_->end(); }); // it is held now, whatever happens
    return had;
}

DWORD Mutex::wait(DWORD timeout, HANDLE orUntilSet) {
    const HANDLE objects[] = {getHandle(), orUntilSet};
    switch (const DWORD woken = WaitForMultipleObjects(orUntilSet ? 2 : 1, objects, FALSE, timeout)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED_0:
        noteAcquired();
        return WAIT_OBJECT_0;
    case WAIT_OBJECT_0 + 1:
    case WAIT_TIMEOUT:
        return woken;
    default:
        THROW_LAST_ERROR("Mutex::acquire() WaitForSingleObject failed");
    }
}

void Mutex::release() {
    if (owner_ != GetCurrentThreadId())
        return;
    owner_ = 0;
    for (std::uint32_t levels = levels_; levels > 0; --levels) {
        if (!ReleaseMutex(getHandle()))
            THROW_LAST_ERROR("Mutex::release() ReleaseMutex failed");
    }
}

InterProcessLock::InterProcessLock(Mutex& mutex, std::uint32_t timeout, std::optional<std::uint32_t> brief)
    : mutex_(mutex) {
    if (mutex.getName().empty())
        THROW_WIN32("InterProcessLock has no name", 0);
    held_ = mutex.acquireUnlessHeldTooLong(timeout, brief.value_or(timeout / 10));
}

InterProcessLock::~InterProcessLock() {
    if (held_)
        codeOf([this] { mutex_.release(); });
}

Event::Event(bool manual, bool initialState, std::string name, bool forEveryone)
    : KernelObject(std::move(name)) {
    createEvent(manual, initialState, forEveryone);
}

void Event::createEvent(bool manual, bool initialState, bool forEveryone) {
    create(forEveryone, "Event::createEvent() failed", [&](auto* attributes, const char* name) {
        return CreateEventA(attributes, manual, initialState, name);
    });
}

void Event::check(BOOL succeeded, const char* failure) {
    if (!succeeded) {
        code_ = GetLastError();
        THROW_WIN32(failure, code_);
    }
}

void Event::set() {
    code_ = 0;
    check(SetEvent(getHandle()), "Event::set() failed");
}

void Event::set(std::uint32_t code) {
    code_ = code;
    coded_ = true;
    check(SetEvent(getHandle()), "Event::set() failed");
}

void Event::reset() {
    coded_ = false;
    code_ = 0;
    check(ResetEvent(getHandle()), "Event::reset() failed");
}

bool Event::wait(std::uint32_t timeout) {
    const DWORD result = WaitForSingleObject(getHandle(), timeout);
    if (result == WAIT_FAILED)
        THROW_LAST_ERROR("Event::wait() failed");
    return result == WAIT_OBJECT_0 && !coded_.exchange(false);
}

void waitForEither(const Event& one, const Event& other, std::uint32_t timeout) {
    const HANDLE events[] = {one.getHandle(), other.getHandle()};
    if (WaitForMultipleObjects(std::size(events), events, FALSE, timeout) == WAIT_FAILED)
        THROW_LAST_ERROR("Event::wait() failed");
}

Semaphore::Semaphore(std::uint32_t initial, std::uint32_t maximum, std::string name, bool forEveryone)
    : KernelObject(std::move(name)), count_(initial) {
    createSemaphore(initial, maximum, forEveryone);
}

void Semaphore::createSemaphore(std::uint32_t initial, std::uint32_t maximum, bool forEveryone) {
    create(forEveryone, "Semaphore::createSemaphore() failed", [&](auto* attributes, const char* name) {
        return CreateSemaphoreA(attributes, static_cast<LONG>(initial), static_cast<LONG>(maximum), name);
    });
}

bool Semaphore::acquire(std::uint32_t timeout) {
    const DWORD result = WaitForSingleObject(getHandle(), timeout);
    if (result == WAIT_TIMEOUT)
        return false;
    if (result != WAIT_OBJECT_0)
        THROW_LAST_ERROR("Semaphore::acquire() WaitForSingleObject() failed");
    --count_;
    return true;
}

void Semaphore::release() {
    ++count_; // first, so that a woken waiter never takes it below 0
    if (!ReleaseSemaphore(getHandle(), 1, nullptr)) {
        --count_;
        THROW_LAST_ERROR("Semaphore::release() ReleaseSemaphore failed");
    }
}

} // namespace pyx
