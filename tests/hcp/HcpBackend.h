#pragma once

#include <cstdint>

namespace pyx::test {

/// The stand-in HCP library knows nothing itself: it hands each call to the test's backend.
class HcpBackend {
public:
    virtual std::uint32_t initialize() = 0;
    virtual void uninitialize() = 0;
    virtual std::uint32_t discover(const char* request) = 0;
    virtual std::uint32_t enumerate(char* buffer, std::uint32_t size, std::uint32_t& needed,
                                    const char* request) = 0;

protected:
    ~HcpBackend() = default;
};

} // namespace pyx::test
