#include "framework/protocols/TraceFormat.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

/// No port name leads out of the trace folder, or to a device.
void checkFileName(const std::string& portName) {
    const std::string name = toFileName(portName);
    assert(name.find_first_of(R"(<>:"/\|?*)") == std::string::npos);
    assert(std::ranges::all_of(asBytes(name), [](std::uint8_t byte) { return byte >= ' '; }));
    for (const std::string device : {"con", "prn", "aux", "nul", "com1", "lpt9"})
        assert(!toLowerCase(name + ".").starts_with(device + "."));
    assert(toFileName(name) == name);
}

/// A record gives its payload, and whatever follows it is read as if it stood alone.
void checkScanRecords(const Bytes& payload, const Bytes& more) {
    const Bytes payloadsOfMore = scanPayloadsOf(more);
    assert(payloadsOfMore.size() <= more.size());

    ByteWriter delivery;
    delivery.text("\033sd")
        .u16LittleEndian(static_cast<std::uint16_t>(payload.size()))
        .repeat(3, 0)
        .bytes(payload);
    assert(scanPayloadsOf(delivery.bytes(more).take()) ==
           ByteWriter().bytes(payload).bytes(payloadsOfMore).take());
}

} // namespace

void check(Input& input) {
    checkFileName(input.text());
    const Bytes payload = input.bytes();
    checkScanRecords(payload, input.rest());
}

} // namespace pyx::fuzz
