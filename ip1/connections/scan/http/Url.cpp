#include "ip1/connections/scan/http/Url.h"

namespace pyx {

std::wstring takeIpv6Host(std::wstring& url) {
    constexpr std::wstring_view beforeHost = L"://";
    const auto endOfScheme = url.find(L"://[");
    const auto lastOfHost = url.find(L']', endOfScheme);
    if (lastOfHost == std::wstring::npos || endOfScheme != url.find(beforeHost))
        return {};
    const auto begin = endOfScheme + beforeHost.size();
    std::wstring host = url.substr(begin, lastOfHost + 1 - begin);
    url.replace(begin, host.size(), L"host");
    return host;
}

} // namespace pyx
