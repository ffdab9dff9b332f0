#include "ip1/discovery/discoverers/Ip1UnverifiedDiscoverer.h"

#include "export/common/log/Log.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

Ip1UnverifiedDiscoverer::Ip1UnverifiedDiscoverer()
    : MethodDiscoverer({"Ip1UnverifiedDiscoverer", names::unverifiedDiscoverer}) {}

void Ip1UnverifiedDiscoverer::startDiscovery(const DiscoveryParameters& parameters) {
    LOG_SCOPE(trace, ip1Discovery, "Ip1UnverifiedDiscoverer::startDiscovery ");
    std::string response = parameters.getUnverified();
    if (response.empty())
        return;
    VariableAccess::setString(response, vars::refiner, names::unverifiedRefiner);
    Ip1Discoverers::getInstance().addRawResponse(response);
}

} // namespace pyx
