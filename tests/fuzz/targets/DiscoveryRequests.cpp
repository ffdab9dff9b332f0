/*
 * Draws an address and takes the remaining input as a list, which is parsed once as subnets and
 * once as ranges. Whatever the parsers accept has to be found again in the list's own text.
 */
#include "export/common/network/Ipv4.h"
#include "ip1/discovery/DiscoveryRequest.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

void checkSubnets(std::string_view list) {
    const auto subnets = parseSubnets(list);
    assert(subnets.items.size() + subnets.rejected.size() <= splitList(list).size());
    for (const auto& [key, subnet] : subnets.items) {
        assert(contains(list, key + ":" + toDottedIpv4(subnet.mask)) &&
               parseDottedIpv4(key) == subnet.address);
        assert(subnet.whole().contains(subnet.address));
        // A sweep never wraps around.
        const AddressRange hosts = subnet.hosts();
        // Counted in 64 bits, so that a last host below the first cannot wrap: 10 to 14 gives 5,
        // and 10 to 9 gives 0, the only form a sweep without hosts may take.
        assert(std::int64_t{hosts.last} - hosts.first + 1 ==
               std::max<std::int64_t>(hostCountFromMask(subnet.mask), 0));
    }
}

/// The filter for SLP replies admits just what the request's ranges contain.
void checkRanges(std::string_view list, std::uint32_t address) {
    std::string filter;
    bool wanted = false;
    for (const auto& [key, range] : parseRanges(list).items) {
        filter += toRangesText(range);
        wanted = wanted || range.contains(address);
        // The added semicolon lets a final range match that stands in the list without one.
        assert(contains(std::string(list) + ";", toRangesText(range)));
    }
    // An empty filter admits every address, so a list without a single valid range does too.
    assert(isInRanges(filter, address) == (wanted || filter.empty()));
    assert(!isInRanges(list, address) || list.empty() || !filter.empty());
}

} // namespace

void check(Input& input) {
    const auto address = input.number<std::uint32_t>();
    const Bytes list = input.rest();
    assert(parseDottedIpv4(toDottedIpv4(address)) == address);
    checkSubnets(asText(list));
    checkRanges(asText(list), address);
}

} // namespace pyx::fuzz
