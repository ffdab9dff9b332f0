#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pyx {

/// What this computer knows about its own network. No query throws: one that fails answers with nothing.
///
/// There are two lists, each numbered from 0. The host addresses are the IPv4 addresses of the computer's
/// name, as numbers in host order. The local addresses are numeric texts, of IPv6 too where the system
/// has it. An index into one list means nothing in the other.
class IPConfigurationProxy {
public:
    using Index = std::uint16_t;
    using Texts = std::vector<std::string>;

    virtual ~IPConfigurationProxy() = default;

    virtual Index getHostAddressCount() = 0;
    /// Reads the local addresses anew and counts them.
    virtual Index refresh() = 0;
    /// A local address.
    virtual std::optional<std::string> getAddress(Index index) = 0;
    virtual std::optional<std::uint32_t> getHostAddress(Index index) = 0;

    /// Loopback and tunnels are no adapters. One that is down counts, but has no addresses.
    virtual Index getAdapterCount() = 0;
    /// The scope of the link-local addresses on the adapter that holds a local address; 0 if there is none.
    virtual std::uint32_t getScopeId(const std::string& localAddress) = 0;
    /// Adapters are numbered from 1.
    virtual std::optional<Texts> getAdapterAddresses(Index number) = 0;

    // Of a host address.
    virtual std::optional<std::uint32_t> getMask(Index index) = 0;
    virtual std::optional<std::string> getNetworkAddressText(Index index) = 0;
    virtual std::optional<std::uint32_t> getNetworkAddress(Index index) = 0;
    virtual std::optional<std::string> getBroadcastAddressText(Index index) = 0;
    virtual std::optional<std::uint32_t> getBroadcastAddress(Index index) = 0;

    virtual bool isLocalAddress(const std::string& address) = 0;
    virtual bool isHostAddress(std::uint32_t address) = 0;

    /// The local address from which the system would reach the destination.
    virtual std::optional<Index> getRouteAddressIndex(const std::string& destination) = 0;
    /// The host address from which it would.
    virtual std::optional<Index> getRouteHostAddressIndex(std::uint32_t destination) = 0;

    virtual Texts getAddresses() = 0;
    /// The IPv4 address of every interface but the loopback.
    virtual Texts getInterfaceAddresses() = 0;

    /// The inverted mask of the last host address in the destination's class network; 0 if there is none.
    virtual std::uint32_t getHostPartMask(std::uint32_t destination) = 0;
    /// "192.168.10.0:255.255.255.0;10.0.0.0:255.0.0.0", a pair for each host address whose interface is
    /// up. False if an address was passed over because its interface could not be read or was down.
    virtual bool getSubnetList(std::string& list) = 0;
};

} // namespace pyx
