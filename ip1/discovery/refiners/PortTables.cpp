#include "ip1/discovery/refiners/PortTables.h"

#include "export/common/text/Maps.h"
#include "export/common/text/Text.h"

#include <algorithm>

namespace pyx {
namespace {

enum class Kind { internal, parallel, serial, numbered };

struct PortRule {
    std::uint8_t type;
    Kind kind;
    std::uint32_t firstQueue;
    std::uint32_t queueStep; ///< from one port of this type to the next
};

// clang-format off
constexpr PortRule npaRules[] = {
    {0,               Kind::serial,   0x21, 1},
    {1,               Kind::parallel, 0x11, 1},
    {npaInternalPort, Kind::internal, 0x31, 0},
    {5,               Kind::numbered, 0x11, 1},
};
constexpr PortRule vespidRules[] = {
    {0, Kind::serial,   0x39, 0},
    {1, Kind::parallel, 0x31, 1},
};
constexpr PortRule slpRules[] = {
    {2, Kind::internal, 0x31, 0},
    {3, Kind::parallel, 0x11, 1},
    {4, Kind::serial,   0x21, 1},
};
// clang-format on

// The names are part of the keys in the handle table, which is why a third parallel port is "Lpt2" too.
std::string nameOf(Kind kind, std::uint32_t earlierOfItsKind, std::uint32_t portNumber) {
    if (kind == Kind::parallel)
        return earlierOfItsKind == 0 ? "Lpt1" : "Lpt2";
    if (kind == Kind::numbered)
        return std::to_string(portNumber + 1);
    return kind == Kind::serial ? "Com1" : "Internal";
}

class TableBuilder {
public:
    explicit TableBuilder(std::span<const PortRule> rules) : rules_(rules) {}

    void add(std::uint8_t type, std::uint32_t portNumber) {
        const auto rule = std::ranges::find(rules_, type, &PortRule::type);
        if (rule == rules_.end())
            return;
        const std::uint32_t earlier = seen_[type]++;
        setMapValue(tables_.queueNumbers, portNumber, rule->firstQueue + earlier * rule->queueStep);
        setMapValue(tables_.portNames, portNumber, nameOf(rule->kind, earlier, portNumber));
    }

    PortTables take() { return std::move(tables_); }

private:
    std::span<const PortRule> rules_;
    std::map<std::uint8_t, std::uint32_t> seen_;
    PortTables tables_;
};

PortTables decode(const PortStructure& ports, std::span<const PortRule> rules) {
    TableBuilder builder(rules);
    for (std::uint32_t entry = 0; entry < ports.count; ++entry)
        builder.add(ports.typeAt(entry), ports.numberAt(entry));
    return builder.take();
}

} // namespace

PortTables decodeNpaPorts(const PortStructure& ports) {
    return decode(ports, npaRules);
}

PortTables decodeVespidPorts(const PortStructure& ports) {
    return decode(ports, vespidRules);
}

Bytes parseSlpPortTypes(std::uint8_t count, std::string_view list) {
    Bytes types(count);
    for (std::uint8_t& type : types) {
        type = static_cast<std::uint8_t>(parseLeadingDecimal(list));
        if (const auto comma = list.find(','); comma != std::string_view::npos)
            list.remove_prefix(comma + 1);
    }
    return types;
}

PortTables decodeSlpPorts(ByteView types) {
    TableBuilder builder(slpRules);
    for (std::uint32_t port = 0; port < types.size(); ++port)
        builder.add(types[port], port);
    return builder.take();
}

} // namespace pyx
