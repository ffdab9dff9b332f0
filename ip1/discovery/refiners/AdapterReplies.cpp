#include "ip1/discovery/refiners/AdapterReplies.h"

#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"
#include "framework/commands/NpaComponents.h"
#include "ip1/discovery/refiners/Ip1AdapterVariableNpaCommands.h"

#include <algorithm>

namespace pyx {
namespace {

namespace capability {
constexpr std::uint32_t ipv6Printing = 0x400;
constexpr std::uint32_t bidi = 0x800;
constexpr std::uint32_t currentGeneration = 0x4000;
constexpr std::uint32_t bidiIsOptional = 0x40000;
} // namespace capability

constexpr std::size_t macAddressSize = 6;
constexpr std::size_t portStructureSize = sizeof PortStructure::bytes;
constexpr std::uint8_t endOfVespidPorts = 0xFF;

/// Cut, or completed with zeros.
template <std::size_t size>
std::array<std::uint8_t, size> fitTo(ByteView value) {
    std::array<std::uint8_t, size> fitted{};
    std::ranges::copy(value.first(std::min(size, value.size())), fitted.begin());
    return fitted;
}

std::optional<std::string> takeComponent(std::string& answer, AdapterVariableId variable) {
    std::string value;
    return makeNpaComponentData(answer, variable.group, variable.id, value) ? std::optional(value)
                                                                            : std::nullopt;
}

ByteView findValue(const Data& reply, AdapterVariableId variable) {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
    Ip1AdapterVariableNpaCommands::findVariable(reply, variable.group, variable.id, length, offset);
    return reply.bytes().subspan(offset, length);
}

} // namespace

NpaAdapter NpaAdapter::decode(std::string answer) {
    const auto take = [&](AdapterVariableId variable) {
        return takeComponent(answer, variable).value_or("");
    };

    NpaAdapter adapter;
    adapter.macAddress = bytesToHex(asBytes(take(adapterVariables::macAddress)));
    adapter.name = withoutMarkup(take(adapterVariables::name));

    const int countByte = ByteReader(asBytes(take(adapterVariables::portCount))).u8();
    adapter.claimedPortCount = countByte <= INT8_MAX ? countByte : countByte - 0x100;
    adapter.ports.count = std::clamp<std::int32_t>(adapter.claimedPortCount, 0, PortStructure::capacity);
    adapter.ports.bytes = fitTo<portStructureSize>(asBytes(take(adapterVariables::portStructure)));

    adapter.model = ByteReader(fitTo<2>(asBytes(take(adapterVariables::model)))).u16();
    adapter.capabilities = ByteReader(fitTo<4>(asBytes(take(adapterVariables::capabilities)))).u32();

    const auto oem = takeComponent(answer, adapterVariables::oem);
    adapter.oemIsEmpty = oem && oem->empty();
    if (oem && !oem->empty())
        adapter.oem = ByteReader(fitTo<4>(asBytes(*oem))).u32();
    return adapter;
}

bool NpaAdapter::isExternal() const {
    return static_cast<std::uint32_t>(claimedPortCount) > 1 || ports.typeAt(0) != npaInternalPort;
}

bool NpaAdapter::supportsBidi() const {
    return (capabilities & capability::bidiIsOptional) == 0 || (capabilities & capability::bidi) != 0;
}

bool NpaAdapter::printsOverIpv6() const {
    return (capabilities & capability::ipv6Printing) != 0;
}

bool NpaAdapter::isCurrentGeneration() const {
    return (capabilities & capability::currentGeneration) != 0;
}

std::optional<VespidAdapter> VespidAdapter::decode(ByteView reply) {
    const Data packet(reply);
    const ByteView macAddress = findValue(packet, adapterVariables::macAddress);
    const ByteView structure = findValue(packet, adapterVariables::portStructure);
    if (macAddress.empty() || structure.empty())
        return std::nullopt;

    PortStructure ports{fitTo<portStructureSize>(structure)};
    // The zeros that complete a short structure would read as serial ports.
    const std::size_t entries = std::min(structure.size(), portStructureSize) / PortStructure::entrySize;
    while (ports.count < entries && ports.typeAt(ports.count) != endOfVespidPorts)
        ++ports.count;
    return VespidAdapter{bytesToHex(fitTo<macAddressSize>(macAddress)), ports};
}

} // namespace pyx
