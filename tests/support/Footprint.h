#pragma once

#include "export/common/system/Win32.h"

#include <ostream>
#include <vector>

namespace pyx::test {

/// What this process holds at the moment when the object is made.
struct Footprint {
    Footprint();

    int threads;
    int handles;    ///< Of every kind: sockets, keys, events and the rest.
    int tlsIndexes; ///< Of thread-local and fiber-local storage. A process has only so many.
    std::int64_t heapBytes;
};

std::ostream& operator<<(std::ostream& out, const Footprint& footprint);

/// All open handles of this process.
std::vector<HANDLE> listHandles();

} // namespace pyx::test
