#pragma once

#include "export/common/system/Owned.h"

#include <future>
#include <string>
#include <thread>

namespace pyx::test {

/// Holds a named mutex on a thread of its own, as a process that hangs would, until it lets go.
class HeldMutex {
public:
    explicit HeldMutex(const std::string& name)
        : holder_([this, name] {
              const OwnedHandle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
              WaitForSingleObject(mutex.get(), INFINITE);
              taken_.set_value();
              letGo_.get_future().wait();
              ReleaseMutex(mutex.get());
          }) {
        taken_.get_future().wait();
    }
    HeldMutex(const HeldMutex&) = delete;
    ~HeldMutex() { letGo(); }

    /// Returns once the mutex is free.
    void letGo() {
        if (!holder_.joinable())
            return;
        letGo_.set_value();
        holder_.join();
    }

private:
    std::promise<void> taken_;
    std::promise<void> letGo_;
    std::thread holder_;
};

} // namespace pyx::test
