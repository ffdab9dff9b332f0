#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace pyx::test {

/// Runs calls one at a time on a thread of its own, which lives as long as this object: no other thread
/// takes its id meanwhile, as a new one might once an earlier one has ended.
class OtherThread {
public:
    OtherThread() : thread_([this] { serve(); }) {}
    ~OtherThread() {
        post(nullptr);
        thread_.join();
    }

    template <class Action>
    auto run(Action action) {
        std::packaged_task<decltype(action())()> task(std::move(action));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

private:
    void post(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        posted_.notify_one();
    }

    void serve() {
        for (;;) {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [this] { return !calls_.empty(); });
            const std::function<void()> call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            if (!call)
                return;
            call();
        }
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> calls_;
    std::thread thread_;
};

} // namespace pyx::test
