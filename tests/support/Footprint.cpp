#include "tests/support/Footprint.h"

#include "export/common/system/Owned.h"

#include <tlhelp32.h>

#include <algorithm>
#include <span>

namespace pyx::test {
namespace {

int countThreads() {
    const OwnedHandle snapshot = ownFile(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    int count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &thread); more;
         more = Thread32Next(snapshot.get(), &thread))
        count += thread.th32OwnerProcessID == GetCurrentProcessId();
    return count;
}

/// Indexes are handed out lowest first, so the last of many tells how many others are taken below it.
template <class Allocate, class Free>
int countIndexes(Allocate allocate, Free free) {
    std::vector<DWORD> indexes(64);
    std::ranges::generate(indexes, allocate);
    std::ranges::for_each(indexes, free);
    return static_cast<int>(indexes.back() + 1 - indexes.size());
}

std::int64_t measureHeaps() {
    HANDLE heaps[64];
    const std::size_t count =
        std::min<std::size_t>(GetProcessHeaps(std::size(heaps), heaps), std::size(heaps));
    std::int64_t bytes = 0;
    for (const HANDLE heap : std::span(heaps, count)) {
        HeapLock(heap);
        for (PROCESS_HEAP_ENTRY block{}; HeapWalk(heap, &block);)
            bytes += block.wFlags & PROCESS_HEAP_ENTRY_BUSY ? block.cbData : 0;
        HeapUnlock(heap);
    }
    return bytes;
}

} // namespace

Footprint::Footprint()
    : threads(countThreads()), handles(static_cast<int>(listHandles().size())),
      tlsIndexes(countIndexes(TlsAlloc, TlsFree) + countIndexes([] { return FlsAlloc(nullptr); }, FlsFree)),
      heapBytes(measureHeaps()) {}

std::ostream& operator<<(std::ostream& out, const Footprint& footprint) {
    return out << footprint.threads << " threads, " << footprint.handles << " handles, "
               << footprint.tlsIndexes << " TLS indexes, " << footprint.heapBytes << " bytes of heap";
}

// Under Wine GetProcessHandleCount gives 0, and listing the system's handles while other programs start can
// crash the server. But handles are small multiples of four, and freed ones are used again: so try them all.
std::vector<HANDLE> listHandles() {
    constexpr ULONG step = 4, longestGap = 256 * step;
    std::vector<HANDLE> handles;
    for (ULONG value = step, last = 0; value - last <= longestGap; value += step) {
        if (DWORD flags = 0; GetHandleInformation(ULongToHandle(value), &flags)) {
            handles.push_back(ULongToHandle(value));
            last = value;
        }
    }
    return handles;
}

} // namespace pyx::test
