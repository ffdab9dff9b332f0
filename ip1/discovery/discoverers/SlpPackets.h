#pragma once

#include "export/common/text/Bytes.h"

#include <optional>
#include <string>

// The devices' dialect of the Service Location Protocol, version 1.

namespace pyx {

inline constexpr char slpGroup[] = "224.0.1.22";
inline constexpr std::uint16_t slpPort = 427;

Bytes makeSlpRequest();

/// The address in a reply's URL, as it stands; empty if the URL is not all there.
std::string parseSlpAddress(ByteView reply);

/// The texts are free of markup.
struct SlpAttributes {
    std::string macAddress;
    std::string adapterName;
    std::uint32_t numberOfPorts = 0;
    std::string portType;

    bool operator==(const SlpAttributes&) const = default;
};

/// Nothing unless all four are there, each closed, and the number of ports is a number.
std::optional<SlpAttributes> parseSlpAttributes(ByteView reply);

} // namespace pyx
