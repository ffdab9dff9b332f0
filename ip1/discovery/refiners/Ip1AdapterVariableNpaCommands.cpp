#include "ip1/discovery/refiners/Ip1AdapterVariableNpaCommands.h"

#include "framework/commands/AdapterVariables.h"
#include "framework/commands/NpaPacket.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr std::uint8_t emptyRequest[] = {NpaPacket::startByte, 0x00, 0x00, 0x50, 0xE0, 0xD7, 0x00};

} // namespace

Ip1AdapterVariableNpaCommands::Ip1AdapterVariableNpaCommands()
    : NpaCommand(emptyRequest, sizeof emptyRequest) {}

bool Ip1AdapterVariableNpaCommands::addVariableRequest(std::uint8_t group, std::uint8_t id) {
    if (getLength() < sizeof emptyRequest)
        return false;
    const Bytes body = ByteWriter().bytes(bytes().subspan(NpaPacket::prefixSize)).u8(group).u8(id).take();
    const auto length = static_cast<std::uint8_t>(body.size());
    Data::operator=(Data(ByteWriter().u8(NpaPacket::startByte).u16(length).bytes(body).take()));
    return true;
}

bool Ip1AdapterVariableNpaCommands::findVariable(const Data& reply, std::uint8_t group, std::uint8_t id,
                                                 std::uint32_t& length, std::uint32_t& offset) {
    if (!Ip1AdapterVariableNpaCommands().isResponse(reply))
        return false;
    const auto variables = parseAdapterVariableReply(reply.bytes()).variables;
    const auto found = std::ranges::find(variables, AdapterVariableId{group, id}, &AdapterVariable::name);
    if (found == variables.end())
        return false;
    length = static_cast<std::uint32_t>(found->value.size());
    offset = static_cast<std::uint32_t>(found->value.data() - reply.bytes().data());
    return true;
}

} // namespace pyx
