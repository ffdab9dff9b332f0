#pragma once

#include "export/common/errors/Status.h"
#include "framework/host/Subject.h"

namespace pyx {

/// Finds devices and reports them to its observers. Requests are transport strings.
///
/// Hosts are compiled against this class: the virtual operations keep their order.
class Discoverer : public Subject {
public:
    /// Returns when the run is over and every device has been reported.
    virtual std::uint32_t doDiscover(const std::string& /*request*/) { return status::notHandled; }
    /// Probes the request's Address alone.
    virtual std::uint32_t doDiscoverSpecific(const std::string& /*request*/) { return status::success; }
    virtual std::uint32_t doGetDiscoveryDefaults(std::string& /*defaults*/) { return status::notHandled; }
    virtual std::uint32_t doExtraOperation() { return status::notHandled; }
    /// For another thread, while a run is under way.
    virtual std::uint32_t doCancelDiscovery(const char* /*request*/) { return status::notHandled; }

    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

private:
    std::string name_ = "Discoverer";
};

} // namespace pyx
