#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The lists in a discovery request. Addresses and masks are in host order.

namespace pyx {

/// Both ends belong to it. It is empty if they are the wrong way round.
struct AddressRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    bool contains(std::uint32_t address) const { return first <= address && address <= last; }
    bool operator==(const AddressRange&) const = default;
};

/// Given by any address that lies in it.
struct Subnet {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;

    /// From the network's address to its broadcast address.
    AddressRange whole() const { return {address & mask, address | ~mask}; }
    /// What lies between those two, going by the mask's leading ones.
    AddressRange hosts() const;
    bool operator==(const Subnet&) const = default;
};

template <class Item>
struct ParsedList {
    /// By the text of their first address; of two with the same, the later.
    std::map<std::string, Item> items;
    /// Those that are not a pair of dotted IPv4 addresses.
    std::vector<std::string> rejected;
};

/// The items between the semicolons, without the empty ones.
std::vector<std::string> splitList(std::string_view list);

/// "address:mask;..."
ParsedList<Subnet> parseSubnets(std::string_view list);
/// "first-last;..."
ParsedList<AddressRange> parseRanges(std::string_view list);

/// "first-last;", which is one item of a ranges text.
std::string toRangesText(const AddressRange& range);
/// The empty text admits every address. Any other is read as far as it consists of whole items.
bool isInRanges(std::string_view rangesText, std::uint32_t address);
/// A ranges text whose one item is empty, and which thus admits no address.
inline constexpr char noRanges[] = ";";

} // namespace pyx
