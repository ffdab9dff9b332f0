#include "tests/hcp/HcpBackend.h"

#include <atomic>

namespace {

// The module may keep the library loaded for longer than the test's backend lives.
std::atomic<pyx::test::HcpBackend*> backend = nullptr;
constexpr std::uint32_t notReady = 21;

} // namespace

extern "C" {

void Attach(pyx::test::HcpBackend* newBackend) {
    backend = newBackend;
}

std::uint32_t Initialize() {
    auto* test = backend.load();
    return test ? test->initialize() : notReady;
}

std::uint32_t Uninitialize() {
    if (auto* test = backend.load())
        test->uninitialize();
    return 0;
}

std::uint32_t Discover(const char* request) {
    auto* test = backend.load();
    return test ? test->discover(request) : notReady;
}

std::uint32_t Enumerate(char* buffer, std::uint32_t size, std::uint32_t* needed, const char* request) {
    auto* test = backend.load();
    return test ? test->enumerate(buffer, size, *needed, request) : notReady;
}

} // extern "C"
