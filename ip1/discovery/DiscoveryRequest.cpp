#include "ip1/discovery/DiscoveryRequest.h"

#include "export/common/network/Ipv4.h"

namespace pyx {
namespace {

constexpr auto none = std::string_view::npos;

template <class Pair>
std::optional<Pair> parsePair(std::string_view item, char separator) {
    const auto middle = item.find(separator);
    if (middle == none)
        return std::nullopt;
    const auto left = parseDottedIpv4(item.substr(0, middle));
    const auto right = parseDottedIpv4(item.substr(middle + 1));
    return left && right ? std::optional(Pair{*left, *right}) : std::nullopt;
}

template <class Pair>
ParsedList<Pair> parsePairs(std::string_view list, char separator) {
    ParsedList<Pair> parsed;
    for (const std::string& item : splitList(list)) {
        if (const auto pair = parsePair<Pair>(item, separator))
            parsed.items[item.substr(0, item.find(separator))] = *pair;
        else
            parsed.rejected.push_back(item);
    }
    return parsed;
}

} // namespace

AddressRange Subnet::hosts() const {
    const std::int64_t count = hostCountFromMask(mask);
    if (count < 1)
        return {.first = 1, .last = 0};
    const auto hostBits = static_cast<std::uint32_t>(count + 1);
    return {(address & ~hostBits) + 1, (address | hostBits) - 1};
}

std::vector<std::string> splitList(std::string_view list) {
    std::vector<std::string> items;
    for (auto begin = list.find_first_not_of(';'); begin != none;) {
        const auto end = list.find(';', begin);
        items.emplace_back(list.substr(begin, end - begin));
        begin = list.find_first_not_of(';', end);
    }
    return items;
}

ParsedList<Subnet> parseSubnets(std::string_view list) {
    return parsePairs<Subnet>(list, ':');
}

ParsedList<AddressRange> parseRanges(std::string_view list) {
    return parsePairs<AddressRange>(list, '-');
}

std::string toRangesText(const AddressRange& range) {
    return toDottedIpv4(range.first) + "-" + toDottedIpv4(range.last) + ";";
}

bool isInRanges(std::string_view rangesText, std::uint32_t address) {
    if (rangesText.empty())
        return true;
    for (auto end = rangesText.find(';'); end != none; end = rangesText.find(';')) {
        const auto range = parsePair<AddressRange>(rangesText.substr(0, end), '-');
        if (!range)
            return false;
        if (range->contains(address))
            return true;
        rangesText.remove_prefix(end + 1);
    }
    return false;
}

} // namespace pyx
