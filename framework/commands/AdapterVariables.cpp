#include "framework/commands/AdapterVariables.h"

#include "framework/commands/NpaPacket.h"

namespace pyx {

Bytes makeAdapterVariableRequest(std::span<const AdapterVariableId> wanted) {
    ByteWriter payload;
    payload.u8(0xD7).u8(0x00);
    for (const AdapterVariableId& variable : wanted)
        payload.u8(variable.group).u8(variable.id);
    return NpaPacket::make(NpaPacket::control | NpaPacket::responseExpected, 0xE0, payload.take());
}

AdapterVariableReply parseAdapterVariableReply(ByteView packet) {
    const Bytes header = makeAdapterVariableRequest({});
    AdapterVariableReply reply;
    if (!NpaPacket(packet).answers(NpaPacket(header)))
        return reply;

    ByteReader reader(packet);
    reader.skip(header.size());
    while (!reader.atEnd()) {
        const AdapterVariableId name{reader.u8(), reader.u8()};
        const ByteView value = reader.bytes(reader.u8());
        if (reader.ok())
            reply.variables.push_back({name, value});
    }
    reply.understood = reader.ok();
    return reply;
}

} // namespace pyx
