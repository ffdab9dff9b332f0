#include "ip1/discovery/refiners/HcpDevice.h"

#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"

namespace pyx {

std::string HcpDevice::getScannerModel() const {
    if (const auto model = find("model_id"))
        return find("vendor_id").value_or("") + " " + *model;
    return find("aioModelName").value_or("");
}

std::optional<std::uint32_t> HcpDevice::getOem() const {
    const auto oem = find("OEMBYTE");
    return oem ? std::optional<std::uint32_t>(parseLeadingDecimal(*oem)) : std::nullopt;
}

std::vector<std::string> HcpDevice::getIpv6Addresses() const {
    std::vector<std::string> addresses;
    while (const auto address = find("IPV6ADDRESS" + std::to_string(addresses.size() + 1)))
        addresses.push_back(*address);
    return addresses;
}

std::optional<std::string> HcpDevice::find(std::string_view name) const {
    std::string value;
    return getElement(record_, name, value) ? std::optional(withoutMarkup(value)) : std::nullopt;
}

} // namespace pyx
