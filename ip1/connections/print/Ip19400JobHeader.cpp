#include "ip1/connections/print/Ip19400JobHeader.h"

#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"

#include <algorithm>
#include <array>
#include <limits>

namespace pyx {
namespace {

constexpr std::uint16_t plainVersion = 8;
constexpr std::uint16_t teojVersionV4 = 9;
constexpr std::uint16_t teojVersionV6 = 12;

constexpr std::uint8_t plainFlags = 0x01;
constexpr std::uint8_t npaFlags = 0x11;
constexpr std::uint8_t teojMarker = 0x01;

constexpr std::uint8_t ipv4AddressSize = 4;
constexpr std::uint8_t ipv6AddressSize = 16;

/// The length field counts what follows the version: these bytes, the names, and the end-of-job part.
constexpr std::size_t fixedLength = 15;
constexpr std::size_t maxLength = std::numeric_limits<std::uint16_t>::max();

using Names = std::array<std::string, 4>;

std::string nameOf(std::string_view job, std::string_view descriptor) {
    const std::string name = findString(job, descriptor).value_or("");
    return name.substr(0, name.find('\0')); // a zero would end the field, and shift all that follow
}

/// Shares the room out, so that one huge name does not crowd out the others.
void cutToFit(Names& names, std::size_t room) {
    std::array shortestFirst{&names[0], &names[1], &names[2], &names[3]};
    std::ranges::stable_sort(shortestFirst, {}, [](const std::string* name) { return name->size(); });
    std::size_t waiting = names.size();
    for (std::string* name : shortestFirst) {
        name->resize(std::min(name->size(), room / waiting--));
        room -= name->size();
    }
}

Bytes jobField(std::uint16_t jobId) {
    return ByteWriter().u8(teojMarker).u16(jobId).u32(0).take();
}

Bytes addressField(ByteView address, std::size_t size, std::uint8_t filler) {
    return address.size() == size ? Bytes(address.begin(), address.end()) : Bytes(size, filler);
}

} // namespace

std::optional<std::uint16_t> Ip19400JobHeader::findTeojJobId(std::string_view job) {
    if (findLong(job, vars::trueEndOfJob).value_or(0) == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(findLong(job, vars::spoolerJobId).value_or(0));
}

void Ip19400JobHeader::fill(std::string_view job, const TeojPart& teoj) {
    Names names{nameOf(job, vars::hostName), nameOf(job, vars::jobName), nameOf(job, vars::userName),
                nameOf(job, vars::queueName)};
    cutToFit(names, maxLength - fixedLength - teoj.bytes.size());

    ByteWriter writer;
    writer.u8(static_cast<std::uint8_t>(parseHex(findString(job, vars::queueNumber).value_or("")))).u8(0);
    writer.u8(findLong(job, vars::npaSupported).value_or(0) ? npaFlags : plainFlags).u8(0);
    for (const std::string& name : names)
        writer.text(name).u8(0);
    writer.repeat(6, 0xFF).u8(0); // reserved
    const Bytes body = writer.bytes(teoj.bytes).take();

    append(Data(writer.u16(static_cast<std::uint16_t>(body.size())).u16(teoj.version).bytes(body).take()));
}

Ip19400JobHeaderV4::Ip19400JobHeaderV4(std::string_view job, ByteView listenerAddress,
                                       std::uint16_t listenerPort) {
    TeojPart teoj{plainVersion, {}};
    if (const auto jobId = findTeojJobId(job)) {
        ByteWriter writer;
        writer.bytes(jobField(*jobId));
        writer.bytes(addressField(listenerAddress, ipv4AddressSize, 0xFF)).u16(listenerPort);
        teoj = {teojVersionV4, writer.take()};
    }
    fill(job, teoj);
}

Ip19400JobHeaderV6::Ip19400JobHeaderV6(std::string_view job, ByteView listenerAddress,
                                       std::uint16_t listenerPort) {
    TeojPart teoj{plainVersion, {}};
    if (const auto jobId = findTeojJobId(job)) {
        ByteWriter writer;
        writer.repeat(17, 0).u8(0x10).repeat(18, 0xFF).u8(0); // reserved
        writer.bytes(jobField(*jobId)).u8(ipv6AddressSize);
        writer.bytes(addressField(listenerAddress, ipv6AddressSize, 0)).u16(listenerPort);
        teoj = {teojVersionV6, writer.take()};
    }
    fill(job, teoj);
}

} // namespace pyx
