#include "ip1/discovery/refiners/Ipv6HcpRefiner.h"

#include "export/common/log/Log.h"
#include "export/common/network/IPConfiguration.h"
#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/refiners/HcpDevice.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr char linkLocal[] = "fe80";
constexpr char siteLocal[] = "fec0";

std::string withoutScope(const std::string& address) {
    return address.substr(0, address.find('%'));
}

/// "%" and the scope of the interface that leads to the device; empty if none does.
std::string scopeSuffixTowards(const std::string& device) {
    IPConfiguration configuration;
    const auto route = configuration.getRouteAddressIndex(device);
    if (!route)
        return {};
    return "%" + std::to_string(configuration.getScopeId(configuration.getAddress(*route).value_or("")));
}

/// A link-local address is of no use without the interface that it lies behind.
std::string makeAddressList(const std::vector<std::string>& addresses, const std::string& answeredFrom) {
    std::string list;
    for (const std::string& address : addresses)
        list += address + (address.starts_with(linkLocal) ? scopeSuffixTowards(answeredFrom) : "") + ";";
    return list;
}

bool includes(const std::vector<std::string>& addresses, const std::string& wanted) {
    return std::ranges::any_of(addresses, [&](const std::string& address) {
        return equalsIgnoringCase(withoutScope(address), withoutScope(wanted));
    });
}

} // namespace

std::uint32_t Ipv6HcpRefiner::doRefine(std::string& rawResponse, Records&) {
    LOG_DETAIL(ip1Discovery, "Ipv6HcpRefiner::doRefine");
    if (findString(rawResponse, vars::ipv6Refiner) != names::ipv6HcpRefiner)
        return ERROR_SUCCESS;
    if (const std::uint32_t failure = loadLibrary())
        return failure;

    const std::string address = findString(rawResponse, vars::address).value_or("");
    const std::string request = makeElement(HcpLibrary::remoteSubnets, address) +
                                makeElement(HcpLibrary::unicast, "1") + makeElement(HcpLibrary::ipv6, "1");
    LOG_DETAIL(ip1Transport, "Ipv6HcpRefiner::doRefine " << request);
    const auto devices = library().find(request);

    if (!devices.records.empty() && address.starts_with(siteLocal) && contains(address, "%")) {
        LOG_DETAIL(ip1Discovery, "Stripping off interface routing info (%x)");
        VariableAccess::setString(rawResponse, vars::address, withoutScope(address));
    }
    for (const std::string& deviceText : devices.records) {
        if (const auto addresses = HcpDevice(deviceText).getIpv6Addresses(); includes(addresses, address)) {
            LOG_DETAIL(ip1Discovery, "HcpPacket=" << deviceText);
            VariableAccess::setString(rawResponse, vars::ipv6Addresses, makeAddressList(addresses, address));
        }
    }
    VariableAccess::removeVariable(rawResponse, vars::ipv6Refiner);
    return devices.result;
}

} // namespace pyx
