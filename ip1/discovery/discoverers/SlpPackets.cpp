#include "ip1/discovery/discoverers/SlpPackets.h"

#include "export/common/text/Elements.h"

#include <charconv>

namespace pyx {
namespace {

constexpr auto none = std::string_view::npos;

constexpr std::string_view urlPrefix = "service:printer.MORVANE://";
/// The header's last field is the length of the URL that follows it.
constexpr std::size_t urlLengthOffset = 14;
constexpr std::size_t headerSize = 16;

std::optional<std::string> findAttribute(std::string_view text, std::string_view tag) {
    const auto begin = text.find(tag);
    const auto end = text.find(')', begin);
    if (end == none)
        return std::nullopt;
    return withoutMarkup(text.substr(begin, end - begin).substr(tag.size()));
}

std::optional<std::uint32_t> parseCount(std::string_view digits) {
    if (digits.starts_with("0x"))
        digits.remove_prefix(2);
    std::uint32_t count = 0;
    const char* const last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, count, 16);
    return error == std::errc() && end == last ? std::optional(count) : std::nullopt;
}

} // namespace

Bytes makeSlpRequest() {
    constexpr std::uint8_t version = 1;
    constexpr std::uint8_t function = 3; // what the devices answer to; the standard's service request is 1
    constexpr std::uint8_t flags = 0x08;
    constexpr std::uint8_t dialect = 0;
    constexpr std::uint16_t usAscii = 3;
    constexpr std::uint16_t transactionId = 0x0100;
    constexpr std::uint16_t lifetime = 0x00FF;

    const std::string url = std::string(urlPrefix) + "Query";
    const auto urlLength = static_cast<std::uint16_t>(url.size());
    ByteWriter request;
    request.u8(version).u8(function).u16(headerSize + urlLength).u8(flags).u8(dialect);
    request.text("en").u16(usAscii).u16(transactionId);
    return request.u16(lifetime).u16(urlLength).text(url).take();
}

std::string parseSlpAddress(ByteView reply) {
    ByteReader reader(reply);
    const std::uint16_t urlLength = reader.skip(urlLengthOffset).u16();
    return std::string(asText(ByteReader(reader.bytes(urlLength)).skip(urlPrefix.size()).rest()));
}

std::optional<SlpAttributes> parseSlpAttributes(ByteView reply) {
    const std::string_view text = asText(ByteReader(reply).skip(headerSize).rest());
    const auto macAddress = findAttribute(text, "x-MVN-UAAaddress=");
    const auto adapterName = findAttribute(text, "x-MVN-AdapterName=");
    const auto numberOfPorts = parseCount(findAttribute(text, "x-MVN-NumPorts=").value_or(""));
    const auto portType = findAttribute(text, "x-MVN-PortType=");
    if (!macAddress || !adapterName || !numberOfPorts || !portType)
        return std::nullopt;
    return SlpAttributes{*macAddress, *adapterName, *numberOfPorts, *portType};
}

} // namespace pyx
