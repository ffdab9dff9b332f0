#include "export/common/network/IPConfigurationV4.h"

#include "export/common/network/Socket.h"
#include "export/common/system/OsVersion.h"

namespace pyx {
namespace {

constexpr std::size_t mostInterfaces = 256;
constexpr std::uint16_t discardPort = 9;

struct Interface {
    std::uint32_t address;
    std::uint32_t mask;
    bool isUp;

    std::uint32_t network() const { return address & mask; }
    std::uint32_t broadcast() const { return address | ~mask; }
};

std::vector<std::uint32_t> readHostAddresses() {
    char name[256];
    return ip().gethostname(name, sizeof name) == 0 ? lookUpIpv4Addresses(name)
                                                    : std::vector<std::uint32_t>();
}

std::vector<Interface> readInterfaces() {
    std::vector<INTERFACE_INFO> records(mostInterfaces);
    DWORD size = 0;
    const std::uint32_t error = codeOf([&] {
        return ip().WSAIoctl(UdpSocket(SocketAddress()).getHandle(), SIO_GET_INTERFACE_LIST, nullptr, 0,
                             records.data(), mostInterfaces * sizeof(INTERFACE_INFO), &size, nullptr,
                             nullptr);
    });
    records.resize(error ? 0 : size / sizeof(INTERFACE_INFO));

    const auto valueOf = [](const sockaddr_gen& field) {
        return ip().ntohl(field.AddressIn.sin_addr.s_addr);
    };
    std::vector<Interface> interfaces;
    interfaces.reserve(records.size());
    for (const INTERFACE_INFO& record : records)
        interfaces.push_back(
            {valueOf(record.iiAddress), valueOf(record.iiNetmask), (record.iiFlags & IFF_UP) != 0});
    return interfaces;
}

/// The interface that holds the address and is up.
std::optional<Interface> findInterface(std::optional<std::uint32_t> address) {
    for (const Interface& candidate : readInterfaces()) {
        if (candidate.isUp && candidate.address == address)
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> dotted(std::optional<std::uint32_t> address) {
    return address ? std::optional(toDottedIpv4(*address)) : std::nullopt;
}

} // namespace

IPConfigurationV4::Index IPConfigurationV4::getHostAddressCount() {
    return static_cast<Index>(readHostAddresses().size());
}

std::optional<std::string> IPConfigurationV4::getAddress(Index index) {
    return dotted(getHostAddress(index));
}

std::optional<std::uint32_t> IPConfigurationV4::getHostAddress(Index index) {
    return elementAt(readHostAddresses(), index);
}

std::optional<IPConfigurationV4::Texts> IPConfigurationV4::getAdapterAddresses(Index number) {
    const auto address = number == 0 ? std::nullopt : getAddress(number - 1);
    return address ? std::optional(Texts{*address}) : std::nullopt;
}

std::optional<std::uint32_t> IPConfigurationV4::getMask(Index index) {
    const auto found = findInterface(getHostAddress(index));
    return found ? std::optional(found->mask) : std::nullopt;
}

std::optional<std::string> IPConfigurationV4::getNetworkAddressText(Index index) {
    return dotted(getNetworkAddress(index));
}

std::optional<std::uint32_t> IPConfigurationV4::getNetworkAddress(Index index) {
    const auto found = findInterface(getHostAddress(index));
    return found ? std::optional(found->network()) : std::nullopt;
}

std::optional<std::string> IPConfigurationV4::getBroadcastAddressText(Index index) {
    return dotted(getBroadcastAddress(index));
}

std::optional<std::uint32_t> IPConfigurationV4::getBroadcastAddress(Index index) {
    const auto found = findInterface(getHostAddress(index));
    return found ? std::optional(found->broadcast()) : std::nullopt;
}

bool IPConfigurationV4::isLocalAddress(const std::string& address) {
    return isHostAddress(toIpv4Address(address));
}

bool IPConfigurationV4::isHostAddress(std::uint32_t address) {
    return indexOf(readHostAddresses(), address).has_value();
}

std::optional<IPConfigurationV4::Index>
IPConfigurationV4::getRouteAddressIndex(const std::string& destination) {
    return getRouteHostAddressIndex(toIpv4Address(destination));
}

std::optional<IPConfigurationV4::Index>
IPConfigurationV4::getRouteHostAddressIndex(std::uint32_t destination) {
    if (OsVersion::getInstance().getVersionCode() == OsVersion::windowsNt4)
        return 0; // it cannot be asked
    const auto source = findRouteSource({destination, 0});
    return source ? indexOf(readHostAddresses(), source->getIpv4Address()) : std::nullopt;
}

IPConfigurationV4::Texts IPConfigurationV4::getInterfaceAddresses() {
    Texts addresses;
    for (const Interface& each : readInterfaces()) {
        if (each.address != INADDR_LOOPBACK)
            addresses.push_back(toDottedIpv4(each.address));
    }
    return addresses;
}

std::uint32_t IPConfigurationV4::getHostPartMask(std::uint32_t destination) {
    const auto classNetworkOf = [](std::uint32_t address) { return address & defaultMaskOf(address); };
    std::uint32_t hostPart = 0;
    for (const std::uint32_t address : readHostAddresses()) {
        if (classNetworkOf(address) != classNetworkOf(destination))
            continue;
        if (const auto found = findInterface(address))
            hostPart = ~found->mask;
    }
    return hostPart;
}

bool IPConfigurationV4::getSubnetList(std::string& list) {
    list.clear();
    bool whole = true;
    for (const std::uint32_t address : readHostAddresses()) {
        // An interface that cannot be read, or is down, says nothing of those after it.
        const auto found = findInterface(address);
        whole = whole && found.has_value();
        if (found)
            list += ';' + toDottedIpv4(found->network()) + ':' + toDottedIpv4(found->mask);
    }
    list.erase(0, 1);
    return whole;
}

std::optional<SocketAddress> IPConfigurationV4::findRouteSource(SocketAddress destination) {
    SocketAddress source;
    const std::uint32_t error = codeOf([&] {
        UdpSocket socket(destination);
        DWORD size = 0;
        if (ip().WSAIoctl(socket.getHandle(), SIO_ROUTING_INTERFACE_QUERY, destination.get(),
                          destination.size(), source.get(), SocketAddress::capacity, &size, nullptr,
                          nullptr) == 0)
            return;
        // Not every system answers that for IPv6. Connecting makes it choose the address all the same.
        destination.setPort(discardPort);
        socket.connect(destination);
        source = socket.getLocalEndpoint();
    });
    return error ? std::nullopt : std::optional(source);
}

} // namespace pyx
