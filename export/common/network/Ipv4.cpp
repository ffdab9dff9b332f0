#include "export/common/network/Ipv4.h"

#include <bit>
#include <charconv>

namespace pyx {

std::optional<std::uint32_t> parseDottedIpv4(std::string_view text) {
    std::uint32_t address = 0;
    std::string_view rest = text;
    for (int field = 0; field < 4; ++field) {
        std::uint8_t octet = 0;
        std::from_chars(rest.data(), rest.data() + rest.size(), octet);
        address = address << 8 | octet;
        rest.remove_prefix(rest.find('.') + 1);
    }
    // Whatever was amiss, the text then differs from the one way to write that address.
    return toDottedIpv4(address) == text ? std::optional(address) : std::nullopt;
}

std::string toDottedIpv4(std::uint32_t address) {
    const auto octet = [&](int shift) { return std::to_string(address >> shift & 0xFF); };
    return octet(24) + '.' + octet(16) + '.' + octet(8) + '.' + octet(0);
}

std::int64_t hostCountFromMask(std::uint32_t mask) {
    return (std::int64_t{1} << (32 - std::countl_one(mask))) - 2;
}

std::uint32_t defaultMaskOf(std::uint32_t address) {
    constexpr std::uint32_t byClass[] = {0xFF000000, 0xFFFF0000, 0xFFFFFF00};
    const auto leadingOnes = static_cast<std::size_t>(std::countl_one(address));
    return leadingOnes < std::size(byClass) ? byClass[leadingOnes] : 0;
}

} // namespace pyx
