#pragma once

#include "export/common/network/IPConfigurationProxy.h"
#include "export/common/network/SocketAddress.h"

#include <algorithm>

namespace pyx {

/// Asks Winsock alone, as one must before Windows XP. The local addresses are the host addresses, and
/// each of them stands for an adapter.
class IPConfigurationV4 : public IPConfigurationProxy {
public:
    Index getHostAddressCount() override;
    Index refresh() override { return getHostAddressCount(); }
    std::optional<std::string> getAddress(Index index) override;
    std::optional<std::uint32_t> getHostAddress(Index index) override;

    Index getAdapterCount() override { return getHostAddressCount(); }
    std::uint32_t getScopeId(const std::string& /*localAddress*/) override { return 0; }
    std::optional<Texts> getAdapterAddresses(Index number) override;

    std::optional<std::uint32_t> getMask(Index index) override;
    std::optional<std::string> getNetworkAddressText(Index index) override;
    std::optional<std::uint32_t> getNetworkAddress(Index index) override;
    std::optional<std::string> getBroadcastAddressText(Index index) override;
    std::optional<std::uint32_t> getBroadcastAddress(Index index) override;

    bool isLocalAddress(const std::string& address) override;
    bool isHostAddress(std::uint32_t address) override;

    std::optional<Index> getRouteAddressIndex(const std::string& destination) override;
    std::optional<Index> getRouteHostAddressIndex(std::uint32_t destination) override;

    Texts getAddresses() override { return getInterfaceAddresses(); }
    Texts getInterfaceAddresses() override;

    std::uint32_t getHostPartMask(std::uint32_t destination) override;
    bool getSubnetList(std::string& list) override;

protected:
    /// The address from which the system would reach the destination. Sends nothing.
    static std::optional<SocketAddress> findRouteSource(SocketAddress destination);

    template <class T>
    static std::optional<T> elementAt(const std::vector<T>& list, std::size_t index) {
        return index < list.size() ? std::optional(list[index]) : std::nullopt;
    }

    template <class T>
    static std::optional<Index> indexOf(const std::vector<T>& list, const T& element) {
        const auto found = std::ranges::find(list, element);
        return found == list.end() ? std::nullopt : std::optional(static_cast<Index>(found - list.begin()));
    }
};

} // namespace pyx
