#pragma once

#include "export/common/network/IpLibrary.h"
#include "export/common/network/Ipv4.h"
#include "export/common/text/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pyx {

/// An IPv4 or IPv6 address with a port; or, with the family AF_UNSPEC, a name that did not resolve.
/// Numbers go in and come out in host order.
class SocketAddress {
public:
    /// IPv4, with address and port 0.
    SocketAddress() { storage_.v4.sin_family = AF_INET; }
    SocketAddress(std::uint32_t ipv4Address, std::uint16_t port);
    /// The family's any-address. Before Windows XP the family is always IPv4.
    SocketAddress(std::int16_t family, std::uint16_t port);
    SocketAddress(const sockaddr* address, std::size_t size);

    static std::string toDottedString(std::uint32_t ipv4Address) { return toDottedIpv4(ipv4Address); }

    std::int16_t getFamily() const { return static_cast<std::int16_t>(storage_.any.sa_family); }
    bool isResolved() const { return getFamily() == AF_INET || getFamily() == AF_INET6; }
    std::uint16_t getPort() const;
    void setPort(std::uint16_t port);
    /// 0 for any other family.
    std::uint32_t getIpv4Address() const;
    /// The 4 or 16 bytes of the address as they go on the wire; none if it is not resolved.
    ByteView getHostBytes() const;

    /// The numeric text without the port, with "%scope" where there is one; empty if it has none.
    std::string toString() const;

    /// Family and address, whatever the ports. A scope counts where both name one.
    bool isSameHost(const SocketAddress& other) const;
    bool operator==(const SocketAddress& other) const {
        return isSameHost(other) && getPort() == other.getPort();
    }

    /// For system calls: what they may fill, and how much of it an address of this family takes.
    static constexpr int capacity = sizeof(sockaddr_storage);
    sockaddr* get() { return &storage_.any; }
    const sockaddr* get() const { return &storage_.any; }
    int size() const { return getFamily() == AF_INET ? sizeof storage_.v4 : sizeof storage_.v6; }

private:
    union {
        sockaddr_storage whole;
        sockaddr any;
        sockaddr_in v4;
        sockaddr_in6 v6;
    } storage_{};
};

/// The first address of a name or a numeric text; unresolved if there is none, as for the empty text.
/// Before Windows XP the text must be a numeric IPv4 address.
SocketAddress resolveSocketAddress(const std::string& text, std::uint16_t port);

/// All ones for a text that is no IPv4 address.
std::uint32_t toIpv4Address(const std::string& text);

/// Every IPv4 address of a name, from the resolver that all systems have.
std::vector<std::uint32_t> lookUpIpv4Addresses(const std::string& host);

/// Name to numeric text, and back. On failure each gives false and leaves its output alone.
/// A host name is the network's word: pass it through withoutMarkup before it goes into a record.
bool lookUpAddress(const std::string& host, std::string& address);
bool lookUpHostName(const std::string& address, std::string& hostName);

std::string getBroadcastAddress(const std::string& address, const std::string& mask);

} // namespace pyx
