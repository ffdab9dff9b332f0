#pragma once

#include "ip1/discovery/refiners/RefinerBases.h"

namespace pyx {

/// Makes no records itself. For a device that answered over IPv6, it asks the HCP library for all of the
/// device's addresses and adds them to the raw response as Ipv6Addresses, each followed by ";".
class Ipv6HcpRefiner : public RegisteredRefiner<Ipv6HcpRefiner, HcpLibraryRefiner> {
public:
    Ipv6HcpRefiner() : RegisteredRefiner("Ipv6HcpRefiner") {}

    /// The library's last result, or why it could not be loaded.
    std::uint32_t doRefine(std::string& rawResponse, Records& records) override;
};

} // namespace pyx
