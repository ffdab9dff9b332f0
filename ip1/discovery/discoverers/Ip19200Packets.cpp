#include "ip1/discovery/discoverers/Ip19200Packets.h"

#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"

namespace pyx {
namespace {

constexpr std::uint8_t replyMark = 0xFE;

} // namespace

std::optional<Reply9200> parse9200Reply(ByteView datagram) {
    ByteReader reader(datagram);
    if (reader.skip(1).u8() != replyMark)
        return std::nullopt;
    return Reply9200{.fromVespid = asText(reader.rest()).starts_with(names::vespid)};
}

std::string with9200Refiners(std::string response) {
    const bool isVespid = findString(response, vars::adapterModelName).has_value();
    if (!isVespid && findString(response, vars::protocolFamily) == names::ipv6)
        VariableAccess::setString(response, vars::ipv6Refiner, names::ipv6HcpRefiner);
    VariableAccess::setString(response, vars::refiner, isVespid ? names::vespidRefiner : names::npaRefiner);
    return response;
}

} // namespace pyx
