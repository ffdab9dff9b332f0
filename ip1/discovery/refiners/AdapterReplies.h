#pragma once

#include "framework/commands/AdapterVariables.h"
#include "ip1/discovery/refiners/PortTables.h"

#include <optional>

// What a network adapter says of itself when a refiner asks for its variables. Texts are fit for a record.

namespace pyx {

namespace adapterVariables {
inline constexpr std::uint8_t group = 6;
inline constexpr AdapterVariableId macAddress{group, 0};
inline constexpr AdapterVariableId portStructure{group, 12};
inline constexpr AdapterVariableId model{group, 21};
inline constexpr AdapterVariableId portCount{group, 22};
inline constexpr AdapterVariableId capabilities{group, 33};
inline constexpr AdapterVariableId name{group, 34};
inline constexpr AdapterVariableId oem{group, 68};
} // namespace adapterVariables

/// A variable that is missing is empty, and missing bytes of a number are 0.
struct NpaAdapter {
    static constexpr AdapterVariableId wanted[] = {
        adapterVariables::macAddress, adapterVariables::name,  adapterVariables::portStructure,
        adapterVariables::portCount,  adapterVariables::model, adapterVariables::capabilities,
        adapterVariables::oem};

    /// `answer` is the NPA interpreter's text of components.
    static NpaAdapter decode(std::string answer);

    /// A print server with cables to its printers, as opposed to a card inside one.
    bool isExternal() const;
    bool supportsBidi() const;
    bool printsOverIpv6() const;
    /// Older internal adapters are served only if the settings say so.
    bool isCurrentGeneration() const;

    std::string macAddress;
    std::string name;
    /// As the adapter gave it. `ports` holds no more than fit, and none if this is negative.
    std::int32_t claimedPortCount = 0;
    PortStructure ports;
    std::uint16_t model = 0;
    std::uint32_t capabilities = 0;
    std::optional<std::uint32_t> oem;
    /// The OEM variable was there, with no value.
    bool oemIsEmpty = false;
};

struct VespidAdapter {
    /// Nothing unless the packet is a reply with both a MAC address and a port structure.
    static std::optional<VespidAdapter> decode(ByteView reply);

    std::string macAddress;
    PortStructure ports;
};

} // namespace pyx
