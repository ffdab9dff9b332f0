#include "export/common/threads/KernelObjects.h"

#include "export/common/errors/Exception.h"
#include "export/common/system/Security.h"

#include <algorithm>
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

Mutex::Mutex(bool initialOwner, std::string name, bool forEveryone) : KernelObject(std::move(name)) {
    createMutex(initialOwner, forEveryone);
}

Mutex::~Mutex() {
    ScopedLock lock(watchLock_);
    if (stopWatching_)
        codeOf([this] { stopWatching_->set(); });
    watcher_.join();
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
    return timeout != 0 && wait(timeout);
}

bool Mutex::acquireUnlessHeldTooLong(std::uint32_t timeout, std::uint32_t brief) {
    if (timeout == 0)
        return false;
    if (timeout == INFINITE) {
        wait(INFINITE);
        heldTooLong_ = false;
        return true;
    }
    if (heldTooLong_) {
        // Long enough for a holder that is well, which may have it just when the one that hung lets go.
        if (wait(std::min(timeout, brief))) {
            heldTooLong_ = false;
            return true;
        }
        // Unless it has been let go just now, it is held still.
        if (heldTooLong_)
            return false;
    }
    // In tenths, so that a wait that began beside one that ran out ends soon after it.
    constexpr DWORD shortestSlice = 20;
    const DWORD slice = std::max<DWORD>(std::min<DWORD>(timeout, shortestSlice), timeout / 10);
    const DWORD start = GetTickCount();
    for (DWORD waited = 0; waited < timeout; waited = GetTickCount() - start) {
        if (wait(std::min(timeout - waited, slice)))
            return true;
        if (heldTooLong_)
            return false;
    }
    heldTooLong_ = true;
    watchUntilLetGo();
    return false;
}

// So that the locks after the wait that ran out need not wait to learn that the holder has let go, which a
// holder that is well would then cost them, and do not miss it when that is all they do.
void Mutex::watchUntilLetGo() {
    ScopedLock lock(watchLock_);
    if (watcher_.isStarted() && !watcher_.wait(0))
        return;
    if (!stopWatching_)
        stopWatching_ = std::make_unique<Event>(Event::manualReset);
    watcher_.launch();
}

std::uint32_t Mutex::watch() {
    const HANDLE either[] = {getHandle(), stopWatching_->getHandle()};
    const DWORD woken = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0) {
        heldTooLong_ = false;
        ReleaseMutex(getHandle());
    }
    return ERROR_SUCCESS;
}

bool Mutex::wait(DWORD timeout) {
    switch (WaitForSingleObject(getHandle(), timeout)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        noteAcquired();
        return true;
    case WAIT_TIMEOUT:
        return false;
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
