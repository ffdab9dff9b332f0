/*
 * Runs one arbitrary datagram through the reply parsers of two discovery protocols and asserts
 * what has to hold whatever the bytes are. On the SLP side each result feeds the next step:
 * attributes give the port types, and those give the port tables.
 */
#include "ip1/discovery/discoverers/Ip19200Packets.h"
#include "ip1/discovery/discoverers/SlpPackets.h"
#include "ip1/discovery/refiners/PortTables.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

void check9200Reply(ByteView datagram) {
    const auto reply = parse9200Reply(datagram);
    assert(reply.has_value() == (datagram.size() >= 2 && datagram[1] == 0xFE));
    assert(!reply || !reply->fromVespid || contains(asText(datagram), "VESPID"));
}

void checkSlpReply(ByteView datagram) {
    assert(contains(asText(datagram), parseSlpAddress(datagram)));

    const auto attributes = parseSlpAttributes(datagram);
    if (!attributes)
        return;
    for (const std::string& text : {attributes->macAddress, attributes->adapterName, attributes->portType})
        assert(isFreeOfMarkup(text) && !contains(text, ")"));

    // The cast keeps the low eight bits, so a count of 258 becomes 2. Exactly that many types have
    // to come back, however many the text lists, and no table may name a port at or beyond it.
    const auto count = static_cast<std::uint8_t>(attributes->numberOfPorts);
    const Bytes types = parseSlpPortTypes(count, attributes->portType);
    assert(types.size() == count);
    const PortTables tables = decodeSlpPorts(types);
    assert(tables.queueNumbers.size() == tables.portNames.size());
    for (const auto& [port, name] : tables.portNames)
        assert(port < count && tables.queueNumbers.contains(port));
}

} // namespace

void check(Input& input) {
    const Bytes datagram = input.rest();
    check9200Reply(datagram);
    checkSlpReply(datagram);
}

} // namespace pyx::fuzz
