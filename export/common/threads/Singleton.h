#pragma once

#include "export/common/threads/CriticalSection.h"

#include <atomic>

namespace pyx {

/// The process-wide instance of T: made on first use, destroyed at shutdown, and made anew if it is
/// needed again. Unloading does not destroy it, since no thread may be joined under the loader lock.
template <class T>
class Singleton {
public:
    /// If the constructor throws, no instance remains and the next call tries again.
    static T& getInstance() { return createInstance(); }

    /// The instance, if there is one.
    static T* findInstance() { return instance_; }

    static void destroyInstance() {
        ScopedLock lock(creationLock_);
        // Cleared afterwards: threads that the destructor joins may still ask for the instance.
        delete instance_.load();
        instance_ = nullptr;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;
    ~Singleton() = default;

    template <class... Arguments>
    static T& createInstance(Arguments... arguments) {
        if (!instance_) {
            ScopedLock lock(creationLock_);
            if (!instance_)
                instance_ = new T(arguments...);
        }
        return *instance_;
    }

    /// Held while the instance is made or destroyed.
    static inline CriticalSection creationLock_;

private:
    static inline std::atomic<T*> instance_ = nullptr;
};

} // namespace pyx
