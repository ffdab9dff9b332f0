#include "ip1/discovery/DiscoveryParameters.h"

#include "export/common/log/Log.h"
#include "export/common/network/IPConfiguration.h"
#include "export/common/network/Ipv4.h"
#include "export/common/network/NameCache.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"

#include <algorithm>

namespace pyx {
namespace {

std::string expandLocalSubnets(std::string subnets) {
    if (subnets == DiscoveryParameters::allLocalSubnets) {
        subnets.clear();
        IPConfiguration().getSubnetList(subnets);
    }
    return subnets;
}

template <class Item>
std::map<std::string, Item> usable(ParsedList<Item> list, const char* kind, bool& skipped) {
    for (const std::string& item : list.rejected)
        LOG_ERROR(ip1Discovery, "Skipping invalid " << kind << " " << item);
    skipped = skipped || !list.rejected.empty();
    return std::move(list.items);
}

} // namespace

DiscoveryParameters::DiscoveryParameters(std::string request)
    : request_(std::move(request)),
      subnets_(usable(parseSubnets(expandLocalSubnets(read(vars::subnets))), "subnet", skippedAreas_)),
      ranges_(usable(parseRanges(read(vars::ranges)), "range", skippedAreas_)) {
    parseAddresses();
    parseUnverifiedAddress();
    const std::string methods = read(vars::discoveryMethod);
    methods_ = splitList(methods.empty() ? names::broadcastDiscoverer : methods);
    setResolveAddresses(findLong(request_, vars::resolveAddresses).value_or(0));
}

std::map<std::string, AddressRange> DiscoveryParameters::exportAddresses() const {
    std::map<std::string, AddressRange> ranges;
    for (const auto& [key, subnet] : subnets_)
        ranges[toDottedIpv4(subnet.whole().first)] = subnet.whole();
    return ranges;
}

bool DiscoveryParameters::hasDiscoveryMethod(const std::string& name) const {
    if (std::ranges::find(methods_, name) == methods_.end())
        return false;
    LOG_DETAIL(ip1Discovery, name << " is present");
    return true;
}

bool DiscoveryParameters::isIpv6() const {
    return equalsIgnoringCase(read(vars::transport), names::ipv6);
}

std::string DiscoveryParameters::read(const char* descriptor) const {
    return findString(request_, descriptor).value_or("");
}

void DiscoveryParameters::parseAddresses() {
    for (const std::string& item : splitList(read(vars::address))) {
        if (const std::string address = NameCache::getInstance().resolve(item); !address.empty())
            addresses_.insert(address);
        else
            LOG_ERROR(ip1Discovery, "Skipping unresolved address " << item);
    }
}

void DiscoveryParameters::parseUnverifiedAddress() {
    const std::string address = read(vars::unverifiedAddress);
    if (address.empty())
        return;
    const auto portType = findString(request_, vars::portType);
    if (!portType) {
        LOG_DETAIL(ip1Discovery, "Unverified port string is invalid.");
        return;
    }
    VariableAccess::setString(unverified_, vars::address, address);
    VariableAccess::setString(unverified_, vars::portType, *portType);
    if (const auto macAddress = findString(request_, vars::macAddress))
        VariableAccess::storeString(unverified_, vars::macAddress, *macAddress);
}

} // namespace pyx
