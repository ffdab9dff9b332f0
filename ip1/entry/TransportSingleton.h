#pragma once

#include "export/common/system/Win32.h"
#include "export/common/threads/Singleton.h"

namespace pyx {

/// The module's own handle, from the loader.
inline HMODULE moduleHandle = nullptr;

/// The root object: making it is the module's start-up, and destroying it the shutdown.
class TransportSingleton : public Singleton<TransportSingleton> {
public:
    TransportSingleton();
    ~TransportSingleton() { shutDown(); }

    /// Without an instance it still frees what the getters, or a start-up that failed, have made.
    static void destroyInstance();

    /// Keeps other threads from starting or stopping the module meanwhile.
    static ScopedLock holdStill() { return ScopedLock(creationLock_); }

private:
    static void shutDown();
};

} // namespace pyx
