#pragma once

#include "export/common/system/Owned.h"
#include "tests/support/RecordingLayer.h"

#include <Ip1Transport.h>

#include <filesystem>

namespace pyx::test {

/// The built DLL, reached through its exports alone. Loading it does not initialise it.
class Module {
    OwnedLibrary library_;

    template <class Function>
    Function find(const char* name) const {
        return findExport<Function>(library_.get(), name);
    }

public:
    /// Where the DLLs under test lie: IP1_MODULE_FOLDER, or else beside this program.
    static std::filesystem::path folder();

    Module();
    ~Module() {
        if (library_)
            uninitialize();
    }

    /// Frees the library, as a host does at its end. Call no export after it.
    void unload() { library_.reset(); }

#define EXPORT(member, name) const decltype(&name) member = find<decltype(&name)>(#name)
    EXPORT(initialize, TransportInitialize);
    EXPORT(uninitialize, TransportUninitialize);
    EXPORT(getName, TransportGetName);
    EXPORT(getInfo, TransportGetInfo);
    EXPORT(install, TransportInstall);
    EXPORT(uninstall, TransportUninstall);
    EXPORT(connections, TransportGetConnectionManager);
    EXPORT(visitors, TransportGetVisitorManager);
    EXPORT(discoverer, TransportGetDiscoverer);
#undef EXPORT
};

/// A transport string: `elements({{"Address", "198.51.100.9"}, {"Handle", "1"}})`.
std::string elements(std::initializer_list<std::pair<std::string, std::string>> variables);

/// A connection as a host holds it; closed, if it is still open, and released with this object.
class Connection {
public:
    /// A stack that others may hold for longer needs an `upper` layer that outlives them, in place of `host`.
    Connection(const Module& module, const std::string& type, const std::string& transportString,
               Connectable* upper = nullptr);
    Connection(const Connection&) = delete;
    ~Connection();

    std::uint32_t open();
    std::uint32_t close();
    /// Lets go of the stack at once, also while other threads are still calling it. The layers of this
    /// object stay until it goes.
    void release();
    /// Each gives the status.
    std::uint32_t write(std::string_view bytes);
    std::uint32_t walk(const std::string& visitorName, Data* data = nullptr);
    std::uint32_t walk(const std::string& visitorName, std::string_view input);

    RecordingLayer host;
    Connectable& top;

private:
    const Module& module_;
    bool open_ = false;
    bool held_ = true;
};

} // namespace pyx::test
