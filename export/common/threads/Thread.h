#pragma once

#include "export/common/system/Owned.h"

#include <cstdint>
#include <optional>

namespace pyx {

class Runnable {
public:
    virtual ~Runnable() = default;
    /// The result becomes the thread's exit code.
    virtual std::uint32_t run() = 0;
};

template <class T>
class RunnableMethod : public Runnable {
public:
    using Method = std::uint32_t (T::*)();

    RunnableMethod(T& object, Method method) : object_(object), method_(method) {}
    std::uint32_t run() override { return (object_.*method_)(); }

private:
    T& object_;
    Method method_;
};

class RunnableFunction : public Runnable {
public:
    using Function = std::uint32_t (*)(void*);

    RunnableFunction(Function function, void* argument) : function_(function), argument_(argument) {}
    std::uint32_t run() override { return function_(argument_); }

private:
    Function function_;
    void* argument_;
};

/// Runs a Runnable once. A thread is joined, never killed; whatever its body throws becomes its exit code.
class Thread {
public:
    explicit Thread(Runnable& runnable) : runnable_(runnable) {}
    Thread(const Thread&) = delete;
    /// Joins.
    virtual ~Thread();

    /// Returns once the new thread has begun.
    void start();
    /// Returns at once.
    void launch();
    /// True when the thread has ended within the time-out; false also if it was never started.
    bool wait(std::uint32_t timeout) const;

    HANDLE getHandle() const { return handle_.get(); }

private:
    static unsigned __stdcall enter(void* self);
    void create(const char* failure);

    Runnable& runnable_;
    class Event* begun_ = nullptr; // start() owns it, and waits until the new thread has set it
    OwnedHandle handle_;
};

/// A member function of T that runs on a thread of its own, again after each join. Only the owner's
/// thread uses it. Declare it after the members that the function needs, so that it is joined first.
template <class T>
class Worker {
public:
    Worker(T& object, typename RunnableMethod<T>::Method method) : runnable_(object, method) {}

    void start() { thread_.emplace(runnable_).start(); }
    void launch() { thread_.emplace(runnable_).launch(); }
    /// Waits for the function to return, if it was started.
    void join() { thread_.reset(); }

    /// True from a successful start until the join.
    bool isStarted() const { return thread_ && thread_->getHandle(); }
    /// True if the function is not running, or returns within the time-out.
    bool wait(std::uint32_t timeout) const { return !isStarted() || thread_->wait(timeout); }

private:
    RunnableMethod<T> runnable_;
    std::optional<Thread> thread_;
};

} // namespace pyx
