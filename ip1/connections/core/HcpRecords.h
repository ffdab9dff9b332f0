#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pyx {

/// Cuts a reply of the HCP library into its transport strings. Each ends with a zero byte: what follows the
/// last one is dropped, and so are empty records.
std::vector<std::string> splitHcpRecords(std::string_view reply);

} // namespace pyx
