#include "export/common/threads/Thread.h"

#include "export/common/errors/Exception.h"
#include "export/common/threads/KernelObjects.h"

#include <process.h>

namespace pyx {
namespace {

constexpr unsigned initialStackCommit = 4096;

} // namespace

Thread::~Thread() {
    wait(INFINITE);
}

void Thread::start() {
    Event begun(Event::manualReset);
    begun_ = &begun;
    create("Thread::start()");
    SetThreadPriority(getHandle(), THREAD_PRIORITY_NORMAL);
    begun.wait(INFINITE);
    begun_ = nullptr;
}

void Thread::launch() {
    create("Thread::launch()");
}

bool Thread::wait(std::uint32_t timeout) const {
    return handle_ && WaitForSingleObject(getHandle(), timeout) == WAIT_OBJECT_0;
}

void Thread::create(const char* failure) {
    const std::uintptr_t thread = _beginthreadex(nullptr, initialStackCommit, enter, this, 0, nullptr);
    if (thread == 0) {
        begun_ = nullptr;
        THROW_LAST_ERROR(failure);
    }
    handle_.reset(reinterpret_cast<HANDLE>(thread));
}

unsigned __stdcall Thread::enter(void* self) {
    const Thread& thread = *static_cast<Thread*>(self);
    return codeOf([&] {
        if (thread.begun_)
            thread.begun_->set();
        return thread.runnable_.run();
    });
}

} // namespace pyx
