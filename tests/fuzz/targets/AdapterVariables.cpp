#include "framework/commands/NpaComponents.h"
#include "ip1/discovery/refiners/AdapterReplies.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

void checkPorts(const PortStructure& ports, const PortTables& tables) {
    assert(ports.count <= PortStructure::capacity);
    assert(tables.portNames.size() <= ports.count && tables.queueNumbers.size() == tables.portNames.size());
}

void checkNpaAdapter(const std::string& answer) {
    const NpaAdapter adapter = NpaAdapter::decode(answer);
    assert(isFreeOfMarkup(adapter.name) && isFreeOfMarkup(adapter.macAddress));
    assert(adapter.isExternal() || adapter.ports.count <= 1);
    checkPorts(adapter.ports, decodeNpaPorts(adapter.ports));
}

/// The answer's text holds the reply's variables and no others, whatever bytes their values are.
void checkAnswer(const std::vector<AdapterVariable>& variables) {
    std::string answer = makeNpaAnswer(variables);
    checkNpaAdapter(answer);
    assert(std::ranges::equal(listNpaComponents(answer), variables, {}, {}, &AdapterVariable::name));
    for (const auto& [name, value] : variables) {
        std::string data;
        assert(makeNpaComponentData(answer, name.group, name.id, data));
        assert(data == asText(value) || (contains(asText(value), "</") && data.size() == value.size()));
    }
    assert(answer.empty());
}

} // namespace

void check(Input& input) {
    const Bytes packet = input.rest();
    const AdapterVariableReply reply = parseAdapterVariableReply(packet);

    ByteWriter entries;
    for (const auto& [name, value] : reply.variables)
        entries.u8(name.group).u8(name.id).u8(static_cast<std::uint8_t>(value.size())).bytes(value);
    const std::string_view body =
        asText(ByteReader(packet).skip(makeAdapterVariableRequest({}).size()).rest());
    const Bytes rewritten = entries.take();
    assert(reply.understood ? body == asText(rewritten) : body.starts_with(asText(rewritten)));

    // Taking a variable out reads the whole answer, so very many would only slow the search down.
    if (reply.variables.size() <= 16)
        checkAnswer(reply.variables);
    // Another interpreter library may answer with any text.
    checkNpaAdapter(std::string(asText(packet)));

    if (const auto vespid = VespidAdapter::decode(packet)) {
        assert(vespid->macAddress.size() == 12 && isFreeOfMarkup(vespid->macAddress));
        checkPorts(vespid->ports, decodeVespidPorts(vespid->ports));
    }
}

} // namespace pyx::fuzz
