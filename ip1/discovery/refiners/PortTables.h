#pragma once

#include "export/common/text/Bytes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

// Each family of adapters has its own codes for the kinds of port, and its own queue numbers for them.

namespace pyx {

/// What the records say of a device's ports, by port number. A port of an unknown kind is in neither.
struct PortTables {
    std::map<std::uint32_t, std::uint32_t> queueNumbers;
    std::map<std::uint32_t, std::string> portNames;
};

/// An adapter's own list of its ports: a type and a port number for each.
struct PortStructure {
    static constexpr std::uint32_t capacity = 8;
    static constexpr std::size_t entrySize = 2;

    std::array<std::uint8_t, capacity * entrySize> bytes{};
    /// How many entries are in use; at most the capacity.
    std::uint32_t count = 0;

    std::uint8_t typeAt(std::size_t entry) const { return bytes.at(entry * entrySize); }
    std::uint8_t numberAt(std::size_t entry) const { return bytes.at(entry * entrySize + 1); }
};

/// The type of an NPA adapter's port that lies inside the printer.
inline constexpr std::uint8_t npaInternalPort = 2;

PortTables decodeNpaPorts(const PortStructure& ports);
PortTables decodeVespidPorts(const PortStructure& ports);

/// More than this is no printer's, and each would become a record and an entry in the handle table.
inline constexpr std::uint32_t maxSlpPorts = 255;

/// The type of each port, from a list such as "2,3,3" whose last item serves all further ports.
Bytes parseSlpPortTypes(std::uint8_t count, std::string_view list);
/// Ports are numbered by their position.
PortTables decodeSlpPorts(ByteView types);

} // namespace pyx
