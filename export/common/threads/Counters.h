#pragma once

#include <atomic>
#include <cstdint>

namespace pyx {

class AtomicCounter {
public:
    explicit AtomicCounter(std::uint32_t initial = 0) : value_(initial) {}

    /// Both give the new value.
    std::uint32_t increment() { return ++value_; }
    std::uint32_t decrement() { return --value_; }

    std::uint32_t get() const { return value_; }
    bool operator==(const AtomicCounter& other) const { return this == &other || get() == other.get(); }

private:
    std::atomic<std::uint32_t> value_;
};

/// Counts an object's users. It deletes nothing: the owner decides by the count it gets back.
class ReferenceCount {
public:
    virtual ~ReferenceCount() = default;

    std::uint32_t addReference() { return ++count_; }
    std::uint32_t getReferenceCount() const { return count_; }

    /// Never goes below 0.
    std::uint32_t releaseReference() {
        std::uint32_t count = count_;
        while (count > 0 && !count_.compare_exchange_weak(count, count - 1)) {
        }
        return count > 0 ? count - 1 : 0;
    }

private:
    std::atomic<std::uint32_t> count_ = 0;
};

} // namespace pyx
