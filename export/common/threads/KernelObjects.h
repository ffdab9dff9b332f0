#pragma once

#include "export/common/system/Owned.h"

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

class Mutex : public KernelObject {
public:
    Mutex(bool initialOwner, std::string name, bool forEveryone);

    /// A time-out of 0 does not even try.
    bool acquire(std::uint32_t timeout);
    /// The same for a named mutex, except that once a wait has run out, the whole waits of this process
    /// beside it end too, and for ten times that time-out later ones wait only `brief`, as long as a holder
    /// that is well keeps the mutex, until one of them has it: whoever held it that long may hold it for
    /// good. After that one waits the whole time-out again. The mutexes of this process that bear the name
    /// share what they learn, so that one made anew does not wait it out again.
    bool acquireUnlessHeldTooLong(std::uint32_t timeout, std::uint32_t brief);
    /// Gives up every level that this thread holds; nothing if it holds none.
    void release();

private:
    class Outage;

    void createMutex(bool initialOwner, bool forEveryone);
    void noteAcquired();
    /// WAIT_OBJECT_0 once the mutex is had, WAIT_OBJECT_0 + 1 if `orUntilSet` was set first, or WAIT_TIMEOUT.
    DWORD wait(DWORD timeout, HANDLE orUntilSet = nullptr);

    std::atomic<DWORD> owner_ = 0;
    std::uint32_t levels_ = 0; // guarded by the mutex itself
    std::shared_ptr<Outage> outage_;
};

/// Holds a named mutex for a scope, if it could be had in time. Any process may hold such a mutex for
/// as long as it likes, so only a wait without limit is sure to get it. A wait keeps its place among those
/// of other processes. Once one has run out, the locks on that mutex wait only briefly for a while, so that
/// a hung holder costs one wait, not one for each lock.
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
