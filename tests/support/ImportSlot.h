#pragma once

#include "export/common/system/Win32.h"

#include <cstring>
#include <utility>

namespace pyx::test {

/// The slot of this program's import table through which it calls a system function. The common library
/// is linked into the program, so its calls go through the same slot.
inline void** importSlot(const char* function) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name; ++library) {
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        for (auto** slot = reinterpret_cast<void**>(base + library->FirstThunk); name->u1.AddressOfData;
             ++name, ++slot) {
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (!IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal) && std::strcmp(named->Name, function) == 0)
                return slot;
        }
    }
    return nullptr;
}

/// Puts a function into the slot of another, and gives back what stood there; nothing if there is no such
/// slot.
template <class Function>
Function swapImport(const char* name, Function by) {
    void** const slot = importSlot(name);
    if (!slot)
        return nullptr;
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    const auto previous = reinterpret_cast<Function>(std::exchange(*slot, reinterpret_cast<void*>(by)));
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

} // namespace pyx::test
