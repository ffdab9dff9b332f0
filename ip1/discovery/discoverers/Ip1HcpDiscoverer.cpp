#include "ip1/discovery/discoverers/Ip1HcpDiscoverer.h"

#include "export/common/log/Log.h"
#include "export/common/network/NameCache.h"
#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/HcpLibrary.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

Ip1HcpDiscoverer::Ip1HcpDiscoverer() : MethodDiscoverer({"Ip1HcpDiscoverer", names::hcpDiscoverer}) {}

std::uint32_t Ip1HcpDiscoverer::doDiscover(const std::string& request) {
    LOG_SCOPE(trace, ip1Discovery, "Ip1HcpDiscoverer::doDiscover");
    return MethodDiscoverer::doDiscover(request);
}

void Ip1HcpDiscoverer::startDiscovery(const DiscoveryParameters& parameters) {
    std::string search;
    VariableAccess::setString(search, vars::refiner, names::hcpRefiner);
    if (const auto subnets = findString(parameters.getRequest(), vars::subnets)) {
        if (contains(*subnets, DiscoveryParameters::allLocalSubnets))
            setElement(search, HcpLibrary::localSubnets, "1");
        else
            setElement(search, HcpLibrary::remoteSubnets, *subnets + ";");
    }
    if (const auto address = findString(parameters.getRequest(), vars::address)) {
        setElement(search, HcpLibrary::remoteSubnets,
                   HcpLibrary::subnetOf(NameCache::getInstance().resolve(*address)));
        setElement(search, HcpLibrary::unicast, "1");
    }
    VariableAccess::setLong(search, vars::resolveAddresses, DiscoveryParameters::getResolveAddresses());
    VariableAccess::setString(search, vars::address, "0.0.0.0"); // a place in the queue that no device takes
    Ip1Discoverers::getInstance().addRawResponse(search);
}

} // namespace pyx
