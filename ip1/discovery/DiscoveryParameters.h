#pragma once

#include "ip1/discovery/DiscoveryRequest.h"

#include <atomic>
#include <set>

namespace pyx {

/// Where and how a host wants devices looked for. Making one looks up the host names in the request.
/// What names no address is left out, with a line in the log.
class DiscoveryParameters {
public:
    /// As Subnets: every subnet that this computer is on.
    static constexpr char allLocalSubnets[] = "ALL_LOCAL";

    explicit DiscoveryParameters(std::string request);

    const std::string& getRequest() const { return request_; }
    const std::map<std::string, Subnet>& getSubnets() const { return subnets_; }
    const std::map<std::string, AddressRange>& getRanges() const { return ranges_; }
    /// The subnets as ranges, by the text of each network's address.
    std::map<std::string, AddressRange> exportAddresses() const;
    /// Whether an item of Subnets or Ranges was left out.
    bool hasSkippedAreas() const { return skippedAreas_; }
    /// The single addresses, as numeric texts.
    const std::set<std::string>& getAddresses() const { return addresses_; }
    /// The Address, PortType and MacAddress that the user entered; empty without the first two.
    const std::string& getUnverified() const { return unverified_; }

    const std::vector<std::string>& getDiscoveryMethods() const { return methods_; }
    bool hasDiscoveryMethod(const std::string& name) const;
    bool isIpv6() const;

    /// Whether devices are to be reported by name. The latest request decides for the whole process.
    static void setResolveAddresses(std::uint32_t value) { resolveAddresses_ = value != 0; }
    static bool getResolveAddresses() { return resolveAddresses_; }

private:
    std::string read(const char* descriptor) const;
    void parseAddresses();
    void parseUnverifiedAddress();

    static inline std::atomic<bool> resolveAddresses_ = false;

    std::string request_;
    bool skippedAreas_ = false; // before the two below, which set it as they are made
    std::map<std::string, Subnet> subnets_;
    std::map<std::string, AddressRange> ranges_;
    std::set<std::string> addresses_;
    std::string unverified_;
    std::vector<std::string> methods_;
};

} // namespace pyx
