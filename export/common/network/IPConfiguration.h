#pragma once

#include "export/common/network/IPConfigurationProxy.h"

#include <memory>

namespace pyx {

/// This computer's addresses and adapters, as IPConfigurationProxy describes them. Networks come and go:
/// make one for the questions at hand, and do not keep it.
class IPConfiguration {
public:
    using Index = IPConfigurationProxy::Index;
    using Texts = IPConfigurationProxy::Texts;

    Index getAdapterCount() { return proxy_->getAdapterCount(); }
    /// Adapters are numbered from 1.
    std::optional<Texts> getAdapterAddresses(Index number) { return proxy_->getAdapterAddresses(number); }

    /// For getAddress: the local address from which the system would reach the destination.
    std::optional<Index> getRouteAddressIndex(const std::string& destination) {
        return proxy_->getRouteAddressIndex(destination);
    }
    std::optional<std::string> getAddress(Index index) { return proxy_->getAddress(index); }
    std::uint32_t getScopeId(const std::string& localAddress) { return proxy_->getScopeId(localAddress); }

    bool getSubnetList(std::string& list) { return proxy_->getSubnetList(list); }

private:
    /// The implementation that suits the running system.
    static std::unique_ptr<IPConfigurationProxy> createIPConfiguration();

    std::unique_ptr<IPConfigurationProxy> proxy_ = createIPConfiguration();
};

} // namespace pyx
