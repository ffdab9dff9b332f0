#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyx {

/// One record of the HCP library. Its texts are what the device said, so they come out without markup;
/// one that is missing is empty.
class HcpDevice {
public:
    explicit HcpDevice(std::string_view record) : record_(record) {}

    std::string getAddress() const { return find("IPADDRESS").value_or(""); }
    std::string getMacAddress() const { return find("MACUAA").value_or(""); }
    std::string getScannerModel() const;
    std::optional<std::uint32_t> getOem() const;
    /// The numbered addresses, up to the first number that is missing.
    std::vector<std::string> getIpv6Addresses() const;

private:
    std::optional<std::string> find(std::string_view name) const;

    std::string_view record_;
};

} // namespace pyx
