#pragma once

#include "tests/support/TestBed.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pyx::test {

/// What other threads have delivered so far, in order.
template <class Item>
class Inbox {
public:
    void add(Item item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        changed_.notify_all();
    }

    std::vector<Item> all() const { return await(0); }

    /// Everything, once there are at least `count` items. Throws if they do not come.
    std::vector<Item> await(std::size_t count) const {
        return awaitUntil([count](const std::vector<Item>& items) { return items.size() >= count; });
    }

    template <class Condition>
    std::vector<Item> awaitUntil(Condition condition) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] { return condition(items_); }))
            throw std::runtime_error("waited in vain, with " + std::to_string(items_.size()) + " delivered");
        return items_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Item> items_;
};

} // namespace pyx::test
