#pragma once

#include <memory>

namespace pyx {

/// The in-process lock; re-entrant for the thread that holds it.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();

    void enter();
    /// Enters only if no other thread holds it.
    bool tryEnter();
    void leave();

private:
    struct Native; // hidden, so that a host's headers need no <windows.h>
    const std::unique_ptr<Native> native_;
};

class [[nodiscard]] ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : section_(section) { section_.enter(); }
    ScopedLock(const ScopedLock&) = delete;
    ~ScopedLock() { section_.leave(); }

private:
    CriticalSection& section_;
};

} // namespace pyx
