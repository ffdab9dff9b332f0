#pragma once

#include "export/common/network/IPConfigurationV4.h"

namespace pyx {

/// From Windows XP on: adapters and local addresses come from IP Helper, and include IPv6.
class IPConfigurationV4V6 : public IPConfigurationV4 {
public:
    Index refresh() override;
    std::optional<std::string> getAddress(Index index) override;

    Index getAdapterCount() override;
    std::uint32_t getScopeId(const std::string& localAddress) override;
    std::optional<Texts> getAdapterAddresses(Index number) override;

    bool isLocalAddress(const std::string& address) override;
    std::optional<Index> getRouteAddressIndex(const std::string& destination) override;
    Texts getAddresses() override;

private:
    Texts addresses_; // as last read, so that an index still names the address for which it was given
};

} // namespace pyx
