#include "export/common/network/SocketAddress.h"

#include "export/common/system/OsVersion.h"

#include <algorithm>
#include <cstring>

namespace pyx {
namespace {

void freeAddressList(addrinfo* list) {
    ip().freeaddrinfo(list);
}

bool hasModernResolver() {
    return OsVersion::getInstance().isXpOrLater();
}

/// Every resolver takes the empty text for this computer, which is never what was meant.
bool isNoName(const std::string& text) {
    return text.c_str()[0] == '\0';
}

SocketAddress unresolved() {
    const sockaddr none{};
    return {&none, sizeof none};
}

SocketAddress firstAddressOf(const std::string& text) {
    const addrinfo anyKind{};
    Owned<addrinfo*, freeAddressList> found;
    if (isNoName(text) || ip().getaddrinfo(text.c_str(), nullptr, &anyKind, Out(found)) != 0)
        return unresolved();
    return {found->ai_addr, found->ai_addrlen};
}

SocketAddress parseIpv4(std::string text) {
    SocketAddress address;
    int size = SocketAddress::capacity;
    if (isNoName(text) || ip().WSAStringToAddressA(text.data(), AF_INET, nullptr, address.get(), &size) != 0)
        return unresolved();
    return address;
}

SocketAddress firstLegacyAddressOf(const std::string& host) {
    const std::vector<std::uint32_t> addresses = lookUpIpv4Addresses(host);
    return addresses.empty() ? unresolved() : SocketAddress(addresses.front(), 0);
}

} // namespace

SocketAddress::SocketAddress(std::uint32_t ipv4Address, std::uint16_t port) : SocketAddress() {
    storage_.v4.sin_addr.s_addr = ip().htonl(ipv4Address);
    setPort(port);
}

SocketAddress::SocketAddress(std::int16_t family, std::uint16_t port) {
    storage_.any.sa_family = hasModernResolver() ? family : AF_INET;
    setPort(port);
}

SocketAddress::SocketAddress(const sockaddr* address, std::size_t size) {
    std::memcpy(&storage_, address, std::min(size, sizeof storage_));
}

// Both families keep the port in the same place.
std::uint16_t SocketAddress::getPort() const {
    return ip().ntohs(storage_.v4.sin_port);
}

void SocketAddress::setPort(std::uint16_t port) {
    if (isResolved())
        storage_.v4.sin_port = ip().htons(port);
}

std::uint32_t SocketAddress::getIpv4Address() const {
    return getFamily() == AF_INET ? ip().ntohl(storage_.v4.sin_addr.s_addr) : 0;
}

ByteView SocketAddress::getHostBytes() const {
    if (getFamily() == AF_INET)
        return {reinterpret_cast<const std::uint8_t*>(&storage_.v4.sin_addr), sizeof(in_addr)};
    return getFamily() == AF_INET6 ? ByteView(storage_.v6.sin6_addr.s6_addr) : ByteView();
}

std::string SocketAddress::toString() const {
    SocketAddress host = *this;
    host.setPort(0);
    char text[129];
    DWORD length = sizeof text;
    return isResolved() && ip().WSAAddressToStringA(host.get(), host.size(), nullptr, text, &length) == 0
               ? text
               : "";
}

bool SocketAddress::isSameHost(const SocketAddress& other) const {
    if (getFamily() != other.getFamily() || !std::ranges::equal(getHostBytes(), other.getHostBytes()))
        return false;
    if (getFamily() != AF_INET6)
        return true;
    const ULONG scope = storage_.v6.sin6_scope_id;
    const ULONG otherScope = other.storage_.v6.sin6_scope_id;
    return scope == otherScope || scope == 0 || otherScope == 0;
}

SocketAddress resolveSocketAddress(const std::string& text, std::uint16_t port) {
    SocketAddress address = hasModernResolver() ? firstAddressOf(text) : parseIpv4(text);
    address.setPort(port);
    return address;
}

std::uint32_t toIpv4Address(const std::string& text) {
    // Some systems read the empty text as 0.0.0.0.
    return isNoName(text) ? INADDR_NONE : ip().ntohl(ip().inet_addr(text.c_str()));
}

std::vector<std::uint32_t> lookUpIpv4Addresses(const std::string& host) {
    std::vector<std::uint32_t> addresses;
    const hostent* entry = isNoName(host) ? nullptr : ip().gethostbyname(host.c_str());
    if (entry && entry->h_length == sizeof(in_addr)) {
        for (char** address = entry->h_addr_list; *address; ++address)
            addresses.push_back(ByteReader(asBytes({*address, sizeof(in_addr)})).u32());
    }
    return addresses;
}

bool lookUpAddress(const std::string& host, std::string& address) {
    std::string found = (hasModernResolver() ? firstAddressOf(host) : firstLegacyAddressOf(host)).toString();
    if (found.empty())
        return false;
    address = std::move(found);
    return true;
}

bool lookUpHostName(const std::string& address, std::string& hostName) {
    const SocketAddress host = resolveSocketAddress(address, 0);
    if (!host.isResolved())
        return false;

    if (hasModernResolver()) {
        char name[NI_MAXHOST];
        if (ip().getnameinfo(host.get(), host.size(), name, sizeof name, nullptr, 0, 0) != 0)
            return false;
        hostName = name;
    } else {
        const hostent* entry =
            ip().gethostbyaddr(asText(host.getHostBytes()).data(), sizeof(in_addr), AF_INET);
        if (!entry)
            return false;
        hostName = entry->h_name;
    }
    return true;
}

std::string getBroadcastAddress(const std::string& address, const std::string& mask) {
    return toDottedIpv4(toIpv4Address(address) | ~toIpv4Address(mask));
}

} // namespace pyx
