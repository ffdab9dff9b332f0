#pragma once

#include "export/common/system/Win32.h"

#include <memory>
#include <type_traits>

namespace pyx {

template <auto close>
struct Closer {
    template <class Handle>
    void operator()(Handle handle) const noexcept {
        close(handle);
    }
};

/// The move-only owner of a handle that the function `close` gives back.
template <class Handle, auto close>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, Closer<close>>;

namespace closers {
inline void handle(HANDLE handle) {
    CloseHandle(handle);
}
inline void key(HKEY key) {
    RegCloseKey(key);
}
inline void library(HMODULE library) {
    FreeLibrary(library);
}
inline void sid(PSID sid) {
    FreeSid(sid);
}
} // namespace closers

using OwnedHandle = Owned<HANDLE, closers::handle>;
using OwnedKey = Owned<HKEY, closers::key>;
using OwnedLibrary = Owned<HMODULE, closers::library>;
using OwnedSid = Owned<PSID, closers::sid>;

/// Takes the result of a call that fails with INVALID_HANDLE_VALUE; the owner is then empty.
inline OwnedHandle ownFile(HANDLE file) {
    return OwnedHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

/// Lets a call fill an owner, which holds the handle from the end of the statement:
/// `RegOpenKeyExA(root, path, 0, access, Out(key))`.
template <class Owner>
class Out {
public:
    explicit Out(Owner& owner) : owner_(owner) {}
    Out(const Out&) = delete;
    ~Out() { owner_.reset(handle_); }

    operator typename Owner::pointer *() { return &handle_; }

private:
    Owner& owner_;
    typename Owner::pointer handle_ = nullptr;
};

/// Looks an export up under its true signature; null if the library has none of that name.
template <class Function>
Function findExport(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

} // namespace pyx
