#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// IPv4 arithmetic. Addresses and masks are in host order.

namespace pyx {

/// Strictly four decimal numbers of 0 to 255, with dots between them and no leading zeros.
std::optional<std::uint32_t> parseDottedIpv4(std::string_view text);
std::string toDottedIpv4(std::uint32_t address);

/// The addresses under the mask's leading ones, less the network's and the broadcast address:
/// 254 for /24, 0 for /31, -1 for /32.
std::int64_t hostCountFromMask(std::uint32_t mask);

/// The mask of the address's class A, B or C; else 0.
std::uint32_t defaultMaskOf(std::uint32_t address);

} // namespace pyx
