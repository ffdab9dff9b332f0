// The C++ runtime is linked into the module, and takes for granted that it will never be unloaded. Left to
// itself it would lose, with each load, a TLS index (the host has about a thousand), handles for every host
// thread on which something was thrown, and its reserve of memory for exceptions. So the module keeps the
// threads' exception state itself, behind the two functions that the C++ ABI names for it.
//
// A thread_local, a local static that needs construction, std::call_once or std::thread anywhere in the
// module would bring that loss back.

#include "export/common/system/Win32.h"

#include <new>

// NOLINTBEGIN(bugprone-reserved-identifier): the names are the runtime's.
namespace __gnu_cxx {
void __freeres();
}

namespace {

/// The ABI fixes its layout.
struct ExceptionState {
    void* caught = nullptr;
    unsigned int uncaught = 0;
};

/// Unlike a TLS slot, an FLS slot frees a thread's value when the thread ends, and all values at the unload.
class Runtime {
public:
    Runtime() = default;
    Runtime(const Runtime&) = delete;
    ~Runtime() {
        FlsFree(slot_);
        __gnu_cxx::__freeres();
    }

    ExceptionState* stateOfThisThread() {
        const DWORD lastError = GetLastError(); // a throw or a catch must leave it alone
        auto* state = static_cast<ExceptionState*>(FlsGetValue(slot_));
        if (!state)
            state = addState();
        SetLastError(lastError);
        return state;
    }

private:
    ExceptionState* addState() {
        // Not with new, which throws inside when it fails.
        void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(ExceptionState));
        if (memory && FlsSetValue(slot_, memory))
            return new (memory) ExceptionState;
        freeState(memory);
        return &lastResort_;
    }

    static void WINAPI freeState(void* state) { HeapFree(GetProcessHeap(), 0, state); }

    const DWORD slot_ = FlsAlloc(freeState);
    ExceptionState lastResort_; // sound for one thread at a time, which is better than ending the host
};

Runtime runtime;

} // namespace

extern "C" void* __cxa_get_globals() noexcept {
    return runtime.stateOfThisThread();
}

extern "C" void* __cxa_get_globals_fast() noexcept {
    return runtime.stateOfThisThread();
}
// NOLINTEND(bugprone-reserved-identifier)
