#pragma once

#include <string>

namespace pyx {

/// Puts a plain name in the place of a host in brackets, and gives that host; empty if there is none.
std::wstring takeIpv6Host(std::wstring& url);

} // namespace pyx
