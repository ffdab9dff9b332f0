#pragma once

#include "export/common/system/Owned.h"
#include "export/common/threads/CriticalSection.h"
#include "export/common/threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Time-outs are in milliseconds, or INFINITE. An empty name makes an unnamed object. An object made
// "for everyone" can be opened by the processes of other users.

namespace pyx {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    HANDLE getHandle() const { return handle_.get(); }
    const std::string& getName() const { return name_; }

protected:
    explicit KernelObject(std::string name) : name_(std::move(name)) {}

    /// Keeps what `create(attributes, name)` returns, or throws `failure`.
    template <class Create>
    void create(bool forEveryone, const char* failure, Create create);

private:
    std::string name_;
    OwnedHandle handle_;
};

class Event;

class Mutex : public KernelObject {
public:
    Mutex(bool initialOwner, std::string name, bool forEveryone);
    ~Mutex() override;

    /// A time-out of 0 does not even try.
    bool acquire(std::uint32_t timeout);
    /// The same, except that once such a wait has run out, later ones wait only `brief`, as long as a holder
    /// that is well keeps the mutex, until it has been let go: whoever held it that long may hold it for
    /// good. A thread of its own waits for that meanwhile. A wait under way when another thread's runs out
    /// ends soon after it.
    bool acquireUnlessHeldTooLong(std::uint32_t timeout, std::uint32_t brief);
    /// Gives up every level that this thread holds; nothing if it holds none.
    void release();

private:
    void createMutex(bool initialOwner, bool forEveryone);
    void noteAcquired();
    bool wait(DWORD timeout);
    void watchUntilLetGo();
    std::uint32_t watch();

    std::atomic<DWORD> owner_ = 0;
    std::uint32_t levels_ = 0;              // guarded by the mutex itself
    std::atomic<bool> heldTooLong_ = false; // since a wait ran out, and until the mutex has been let go

    CriticalSection watchLock_; // guards the two below
    std::unique_ptr<Event> stopWatching_;
    Worker<Mutex> watcher_{*this, &Mutex::watch};
};

/// Holds a named mutex for a scope, if it could be had in time. Any process may hold such a mutex for
/// as long as it likes, so only a wait without limit is sure to get it. Once a wait has run out, the
/// locks on that mutex wait only briefly until the holder has let go, so that a hung holder costs one wait,
/// not one for each lock, and a holder that is well costs none once the hung one has gone.
class [[nodiscard]] InterProcessLock {
public:
    /// `brief` is how long a holder that is well keeps the mutex at most: a tenth of the time-out unless
    /// given.
    InterProcessLock(Mutex& mutex, std::uint32_t timeout, std::optional<std::uint32_t> brief = {});
    InterProcessLock(const InterProcessLock&) = delete;
    ~InterProcessLock();

    /// False if the time ran out first. Then nothing is held.
    bool isHeld() const { return held_; }

private:
    Mutex& mutex_;
    bool held_ = false;
};

class Event : public KernelObject {
public:
    static constexpr bool manualReset = true;
    static constexpr bool autoReset = false;

    explicit Event(bool manual, bool initialState = false, std::string name = {}, bool forEveryone = false);

    void set();
    /// Wakes a waiter without satisfying it: its wait gives false, and getCode tells why.
    void set(std::uint32_t code);
    void reset();
    bool wait(std::uint32_t timeout);
    std::uint32_t getCode() const { return code_; }

private:
    void createEvent(bool manual, bool initialState, bool forEveryone);
    void check(BOOL succeeded, const char* failure);

    std::atomic<bool> coded_ = false;
    std::atomic<std::uint32_t> code_ = 0;
};

/// Returns when one of the events is set or the time is up. The caller's own state tells which.
void waitForEither(const Event& one, const Event& other, std::uint32_t timeout);

class Semaphore : public KernelObject {
public:
    Semaphore(std::uint32_t initial, std::uint32_t maximum, std::string name = {}, bool forEveryone = false);

    bool acquire(std::uint32_t timeout);
    /// Throws beyond the maximum.
    void release();
    /// The count as far as this object has moved it.
    std::uint32_t getCount() const { return count_; }

private:
    void createSemaphore(std::uint32_t initial, std::uint32_t maximum, bool forEveryone);

    std::atomic<std::uint32_t> count_;
};

} // namespace pyx
