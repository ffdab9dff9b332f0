#include "ip1/discovery/discoverers/MethodDiscoverer.h"

#include "export/common/log/Log.h"

namespace pyx {

MethodDiscoverer::MethodDiscoverer(const Description& description) : description_(description) {
    setName(description.name);
    Ip1Discoverers::getInstance().addDiscoverer(this);
}

void MethodDiscoverer::withdraw() {
    if (Ip1Discoverers* discoverers = Ip1Discoverers::findInstance())
        discoverers->removeDiscoverer(this);
}

std::uint32_t MethodDiscoverer::doDiscover(const std::string& request) {
    const DiscoveryParameters parameters(request);
    // Reading the request may have looked names up, long enough for a cancel to come in between.
    if (parameters.hasDiscoveryMethod(description_.method) && !Ip1Discoverers::getInstance().isCancelled())
        startDiscovery(parameters);
    return ERROR_SUCCESS;
}

std::uint32_t MethodDiscoverer::doGetDiscoveryDefaults(std::string&) {
    LOG_SCOPE(trace, ip1Discovery, description_.name << "::doGetDiscoveryDefaults: ");
    LOG_IN_SCOPE(trace, description_.defaultsTrace);
    return ERROR_SUCCESS;
}

} // namespace pyx
