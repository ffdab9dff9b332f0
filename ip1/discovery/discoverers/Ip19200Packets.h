#pragma once

#include "export/common/text/Bytes.h"

#include <optional>
#include <string>

// Discovery on UDP port 9200.

namespace pyx {

inline constexpr std::uint16_t port9200 = 9200;
/// The whole datagram.
inline constexpr std::string_view query9200 = "descubrimiento";

/// A reply says no more than that the device is there, and of which family. The refiners ask the rest.
struct Reply9200 {
    bool fromVespid = false;
};

std::optional<Reply9200> parse9200Reply(ByteView datagram);

/// The raw response with the refiners named that suit its AdapterModelName and ProtocolFamily.
std::string with9200Refiners(std::string response);

} // namespace pyx
