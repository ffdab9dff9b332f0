#include "ip1/connections/core/HcpLibrary.h"

#include "export/common/settings/Localize.h"
#include "ip1/connections/core/HcpRecords.h"

namespace pyx {

void HcpDllHandler::initialize(const Dll& dll) {
    if (const std::uint32_t failure = dll.getProcAddress<HcpLibrary::LifetimeCall>("Initialize")())
        THROW_WIN32("HcpDlHandler", failure);
}

void HcpDllHandler::uninitialize(const Dll& dll) {
    dll.getProcAddress<HcpLibrary::LifetimeCall>("Uninitialize")();
}

HcpLibrary::HcpLibrary() : BasicDll(Localize::getInstance().getLocalId() + "hcp.dll") {
    bind(discover_, "Discover");
    bind(enumerate_, "Enumerate");
}

HcpLibrary::Listing HcpLibrary::find(const std::string& discoverRequest,
                                     const std::string& enumerateRequest) const {
    if (const std::uint32_t failure = discover_(discoverRequest.c_str()))
        return {failure, {}};

    std::string buffer(1, '\0');
    std::uint32_t needed = 0;
    const auto enumerate = [&] {
        return enumerate_(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &needed,
                          enumerateRequest.c_str());
    };
    if (const std::uint32_t result = enumerate(); result != ERROR_INSUFFICIENT_BUFFER)
        return {result, {}};
    buffer.assign(needed, '\0');
    // The reply is what the second call left in the buffer, whatever it returns. The list may have grown
    // between the two calls; substr keeps to the buffer.
    const std::uint32_t result = enumerate();
    return {result, splitHcpRecords(std::string_view(buffer).substr(0, needed))};
}

} // namespace pyx
