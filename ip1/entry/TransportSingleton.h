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
    ~TransportSingleton();
};

} // namespace pyx
