#include "ip1/connections/core/HostCalls.h"

namespace pyx {

HostCalls::Call::Call(HostCalls& calls) : calls_(calls) {
    ScopedLock lock(calls_.lock_);
    ++calls_.underWay_;
}

HostCalls::Call::~Call() {
    std::shared_ptr<void> last;
    {
        ScopedLock lock(calls_.lock_);
        if (--calls_.underWay_ == 0)
            last = std::move(calls_.stack_);
    }
    // Dropped outside the lock, which goes with the stack.
}

void HostCalls::keepWhileCalled(const std::shared_ptr<void>& stack) {
    ScopedLock lock(lock_);
    if (underWay_ > 0)
        stack_ = stack;
}

} // namespace pyx
