#pragma once

#include "export/common/system/BasicDll.h"

#include <string>
#include <vector>

namespace pyx {

class HcpDllHandler : public DllHandler {
public:
    void initialize(const Dll& dll) override;
    void uninitialize(const Dll& dll) override;
};

/// One use of the suite's HCP discovery library, which searches for print servers and lists their ports.
class HcpLibrary : public BasicDll<HcpDllHandler> {
public:
    /// The signature of "Initialize" and of "Uninitialize".
    using LifetimeCall = std::uint32_t (*)();

    /// The elements of a search request.
    static constexpr char remoteSubnets[] = "RemoteSubnets";
    static constexpr char localSubnets[] = "LocalSubnets";
    static constexpr char unicast[] = "UNICAST";
    static constexpr char ipv6[] = "IPV6";

    struct Listing {
        std::uint32_t result = 0; ///< of the last call into the library
        std::vector<std::string> records;
    };

    /// Throws if the library is missing, lacks an entry point or fails to initialise.
    HcpLibrary();

    /// Searches, and lists what was found. No records if the search fails, or if the first listing call
    /// fails for any reason but a buffer that is too small.
    Listing find(const std::string& discoverRequest, const std::string& enumerateRequest = {}) const;

    /// The value of RemoteSubnets that stands for a single device.
    static std::string subnetOf(const std::string& address) { return address + ":255.255.255.0;"; }

private:
    std::uint32_t (*discover_)(const char* request) = nullptr;
    std::uint32_t (*enumerate_)(char* buffer, std::uint32_t size, std::uint32_t* needed,
                                const char* request) = nullptr;
};

} // namespace pyx
