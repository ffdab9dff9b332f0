#pragma once

#include "export/common/threads/CriticalSection.h"

#include <cstdint>
#include <memory>

namespace pyx {

/// Counts the host's calls under way in a stack, at its top, so that a stack whose last user lets go of it
/// while other threads of the host are still in it outlives those calls.
class HostCalls {
public:
    /// Spans one call of the host. If the stack has been let go meanwhile and this call is the last to end,
    /// the stack goes with it, so nothing may touch the layer afterwards.
    class Call {
    public:
        explicit Call(HostCalls& calls);
        Call(const Call&) = delete;
        ~Call();

    private:
        HostCalls& calls_;
    };

    /// At the last release, after the stack has been closed: keeps a share of the stack for as long as
    /// calls are under way. With none, it keeps nothing, and the caller's share is the last.
    void keepWhileCalled(const std::shared_ptr<void>& stack);

protected:
    HostCalls() = default;
    ~HostCalls() = default;

private:
    CriticalSection lock_;
    std::uint32_t underWay_ = 0;  // guarded by lock_
    std::shared_ptr<void> stack_; // guarded by lock_
};

} // namespace pyx
