#pragma once

#include "ip1/discovery/DiscoveryParameters.h"
#include "ip1/discovery/Ip1Discoverers.h"

namespace pyx {

/// One way of finding devices. It adds itself to Ip1Discoverers, and acts on the requests that name it.
class MethodDiscoverer : public Discoverer {
public:
    struct Description {
        const char* name = "";
        /// What a request's DiscoveryMethod calls it.
        const char* method = "";
        const char* defaultsTrace = "do nothing, return success";
    };

    ~MethodDiscoverer() override { withdraw(); }

    std::uint32_t doDiscover(const std::string& request) override;
    std::uint32_t doGetDiscoveryDefaults(std::string& defaults) override;

    /// Leaves Ip1Discoverers, once a run that is under way has ended.
    void withdraw();

protected:
    explicit MethodDiscoverer(const Description& description);

    /// Hands what it finds to Ip1Discoverers, and returns when it will find no more.
    virtual void startDiscovery(const DiscoveryParameters& parameters) = 0;

private:
    const Description description_;
};

template <class Self>
class DiscovererSingleton : public Singleton<Self> {
public:
    /// Withdraws it while it is still whole, in case the host shuts down before a cancelled run has returned.
    static void destroyInstance() {
        if (Self* discoverer = Singleton<Self>::findInstance())
            discoverer->withdraw();
        Singleton<Self>::destroyInstance();
    }
};

} // namespace pyx
