#pragma once

#include "export/common/errors/Exception.h"
#include "export/common/system/Owned.h"
#include "export/common/threads/CriticalSection.h"

#include <map>
#include <string>

namespace pyx {

/// A loaded library, as its users and its handler see it.
class Dll {
public:
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;
    virtual ~Dll() = default;

    const std::string& getName() const { return name_; }

    /// The named export under the signature given; throws if there is none.
    template <class Function = FARPROC>
    Function getProcAddress(const char* entryPoint) const {
        const auto function = findExport<Function>(module_, entryPoint);
        if (!function)
            THROW_LAST_ERROR(std::string("BasicDll<Handler>::getProcAddress() Unable to get proc address=") +
                             entryPoint);
        return function;
    }

    /// Fills one entry of a function table.
    template <class Function>
    void bind(Function& entry, const char* entryPoint) const {
        entry = getProcAddress<Function>(entryPoint);
    }

protected:
    Dll() = default;

    std::string name_;
    HMODULE module_ = nullptr; // owned by all users together: see BasicDll
};

/// What a kind of library needs done after it has been loaded and before it is freed.
class DllHandler {
public:
    virtual ~DllHandler() = default;
    virtual void initialize(const Dll&) {}
    virtual void uninitialize(const Dll&) {}
};

/// One use of a library that is loaded by name. The first user loads and initialises it, the last
/// uninitialises and frees it.
template <class Handler>
class BasicDll : public Dll {
public:
    explicit BasicDll(const std::string& name) { init(name); }

    ~BasicDll() override {
        ScopedLock lock(usersLock_);
        if (--users_[module_] == 0) {
            codeOf([this] { handler_.uninitialize(*this); });
            FreeLibrary(module_);
        }
    }

    /// How many objects use the module.
    static std::int32_t findModule(HMODULE module) {
        ScopedLock lock(usersLock_);
        const auto entry = users_.find(module);
        return entry == users_.end() ? 0 : entry->second;
    }

private:
    void init(const std::string& name) {
        name_ = name;
        ScopedLock lock(usersLock_);
        module_ = GetModuleHandleA(name.c_str());
        if (findModule(module_) == 0) {
            // A library whose initialisation fails stays loaded: it may have started something.
            module_ = LoadLibraryA(name.c_str());
            if (!module_)
                THROW_LAST_ERROR("BasicDll<Handler>::init() Unable to load DLL=" + name);
            handler_.initialize(*this);
        }
        ++users_[module_];
    }

    static inline CriticalSection usersLock_;
    static inline std::map<HMODULE, std::int32_t> users_; // guarded by usersLock_

    Handler handler_;
};

} // namespace pyx
