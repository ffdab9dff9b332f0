#pragma once

#include <string>

namespace pyx {

/// Whether a host answers one ICMP echo request within four seconds. For a text that is no dotted IPv4
/// address nothing is sent.
bool pingAddress(const std::string& address);

} // namespace pyx
