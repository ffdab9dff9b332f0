#include "export/common/network/IPConfigurationV4V6.h"

#include "export/common/text/Text.h"

namespace pyx {
namespace {

using Texts = IPConfigurationProxy::Texts;

/// One call to learn the size and one to read, and to spare in case the list grows between them.
constexpr int mostCalls = 4;

Texts addressesOf(const IP_ADAPTER_ADDRESSES& adapter) {
    Texts addresses;
    if (adapter.OperStatus == IfOperStatusUp) {
        for (const auto* entry = adapter.FirstUnicastAddress; entry; entry = entry->Next)
            addresses.push_back(
                SocketAddress(entry->Address.lpSockaddr, entry->Address.iSockaddrLength).toString());
    }
    return addresses;
}

/// The addresses of each adapter.
std::vector<Texts> readAdapters() {
    std::vector<IP_ADAPTER_ADDRESSES> buffer; // of this type for its alignment: the records are linked
    ULONG size = 0;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int call = 0; call < mostCalls && result == ERROR_BUFFER_OVERFLOW; ++call) {
        buffer.resize((size + sizeof(IP_ADAPTER_ADDRESSES) - 1) / sizeof(IP_ADAPTER_ADDRESSES));
        result = ip().GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, buffer.data(), &size);
    }

    std::vector<Texts> adapters;
    for (const auto* adapter = result == NO_ERROR ? buffer.data() : nullptr; adapter;
         adapter = adapter->Next) {
        if (adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK && adapter->IfType != IF_TYPE_TUNNEL)
            adapters.push_back(addressesOf(*adapter));
    }
    return adapters;
}

/// A link-local address of the adapter that holds the local address. Failing that, one of the next
/// adapter that has any, or else the last of all.
std::string findLinkLocalAddress(const std::string& localAddress) {
    std::string linkLocal;
    bool hasPassedAddress = false;
    for (const Texts& adapter : readAdapters()) {
        bool adapterHasOne = false;
        for (const std::string& address : adapter) {
            hasPassedAddress = hasPassedAddress || address == localAddress;
            if (address.starts_with("fe80")) {
                linkLocal = address;
                adapterHasOne = true;
            }
            if (hasPassedAddress && adapterHasOne)
                return linkLocal;
        }
    }
    return linkLocal;
}

} // namespace

IPConfigurationV4V6::Index IPConfigurationV4V6::refresh() {
    addresses_.clear();
    for (const Texts& adapter : readAdapters())
        addresses_.insert(addresses_.end(), adapter.begin(), adapter.end());
    return static_cast<Index>(addresses_.size());
}

std::optional<std::string> IPConfigurationV4V6::getAddress(Index index) {
    if (addresses_.empty())
        refresh();
    return elementAt(addresses_, index);
}

IPConfigurationV4V6::Index IPConfigurationV4V6::getAdapterCount() {
    return static_cast<Index>(readAdapters().size());
}

std::uint32_t IPConfigurationV4V6::getScopeId(const std::string& localAddress) {
    const std::string linkLocal = findLinkLocalAddress(localAddress);
    const std::size_t mark = linkLocal.find('%');
    return mark == std::string::npos ? 0 : parseLeadingDecimal(linkLocal.substr(mark + 1));
}

std::optional<Texts> IPConfigurationV4V6::getAdapterAddresses(Index number) {
    return number == 0 ? std::nullopt : elementAt(readAdapters(), number - 1);
}

bool IPConfigurationV4V6::isLocalAddress(const std::string& address) {
    return indexOf(getAddresses(), address).has_value();
}

std::optional<IPConfigurationV4V6::Index>
IPConfigurationV4V6::getRouteAddressIndex(const std::string& destination) {
    const auto source = findRouteSource(resolveSocketAddress(destination, 0));
    return source ? indexOf(getAddresses(), source->toString()) : std::nullopt;
}

Texts IPConfigurationV4V6::getAddresses() {
    refresh();
    return addresses_;
}

} // namespace pyx
