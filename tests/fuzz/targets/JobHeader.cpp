#include "framework/variables/VariableAccess.h"
#include "ip1/connections/print/Ip19400JobHeader.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

constexpr const char* nameFields[] = {vars::hostName, vars::jobName, vars::userName, vars::queueName};

/// Reads the header as a device would. `listener` is what it ends with if a report is asked for.
void checkHeader(const Data& header, const std::string& job, std::size_t teojSize, const Bytes& listener) {
    ByteReader reader(header.bytes());
    const std::uint16_t length = reader.u16();
    assert(length == reader.skip(2).rest().size());

    reader.skip(4);
    for (const char* field : nameFields) {
        const std::string given = findString(job, field).value_or("").c_str();
        const std::string_view sent = asText(reader.bytes(asText(reader.rest()).find('\0')));
        assert(sent == given || (length == 0xFFFF && given.starts_with(sent)));
        reader.skip(1);
    }

    const bool asksForReport = Ip19400JobHeader::findTeojJobId(job).has_value();
    assert(reader.skip(7).ok() && reader.rest().size() == (asksForReport ? teojSize : 0));
    assert(!asksForReport || header.text().ends_with(asText(listener)));
}

} // namespace

void check(Input& input) {
    const auto port = input.number<std::uint16_t>();
    std::string job;
    if (input.number<bool>())
        VariableAccess::setLong(job, vars::trueEndOfJob, 1);
    // The fuzzer's own inputs are too short to overflow the length field. Long ones are slow, so seldom.
    if (input.number<std::uint8_t>() == 1) {
        for (const char* field : nameFields)
            VariableAccess::setString(job, field, std::string(input.number<std::uint16_t>(), 'x'));
    }
    job += asText(input.rest());

    const Bytes v4(4, 0x44);
    const Bytes v6(16, 0x66);
    checkHeader(Ip19400JobHeaderV4(job, v4, port), job, 13, ByteWriter().bytes(v4).u16(port).take());
    checkHeader(Ip19400JobHeaderV6(job, v6, port), job, 63, ByteWriter().bytes(v6).u16(port).take());
}

} // namespace pyx::fuzz
