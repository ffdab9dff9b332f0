#include "tests/support/HcpStandIn.h"

namespace pyx::test {

// A library that is already loaded is found by its bare name, wherever it lies.
HcpStandIn::HcpStandIn(std::vector<std::string> served)
    : records(std::move(served)), library_(LoadLibraryW((programFolder() / "hcp" / "zt__hcp.dll").c_str())) {
    if (!library_)
        throw std::runtime_error("the stand-in HCP library is not built");
    attach(this);
}

HcpStandIn::~HcpStandIn() {
    attach(nullptr);
}

void HcpStandIn::attach(HcpBackend* backend) const {
    findExport<void (*)(HcpBackend*)>(library_.get(), "Attach")(backend);
}

std::uint32_t HcpStandIn::initialize() {
    calls.add("Initialize");
    return initializeResult;
}

void HcpStandIn::uninitialize() {
    calls.add("Uninitialize");
}

std::uint32_t HcpStandIn::discover(const char* request) {
    calls.add(std::string("Discover ") + request);
    return discoverResult;
}

std::uint32_t HcpStandIn::enumerate(char* buffer, std::uint32_t size, std::uint32_t& needed,
                                    const char* request) {
    calls.add(std::string("Enumerate ") + request);
    std::string reply;
    for (const std::string& record : records)
        reply += record + '\0';

    needed = static_cast<std::uint32_t>(reply.size());
    if (needed > size)
        return ERROR_INSUFFICIENT_BUFFER;
    reply.copy(buffer, needed);
    needed = claimedSize.value_or(needed);
    return enumerateResult;
}

} // namespace pyx::test
