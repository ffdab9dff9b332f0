#include "ip1/connections/scan/ScanStreamParser.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

using namespace std::string_view_literals;

bool hasBinaryCancel(const Units& units) {
    return std::ranges::any_of(units, [](std::string_view unit) { return unit.starts_with("\xF0\x00"sv); });
}

} // namespace

void check(Input& input) {
    const Stream stream(input);
    const Units units = Stream::parse<ScanStreamParser>(stream.chunks);
    const Units uncut = Stream::parse<ScanStreamParser>({stream.whole});

    // Every byte goes up once and in its place, however the stream was cut, and nothing is made up.
    std::string_view rest = asText(stream.whole);
    for (const std::string& unit : units) {
        assert(rest.starts_with(unit));
        rest.remove_prefix(unit.size());
    }

    // A cancel takes along whatever has arrived, and so depends on the chunks.
    if (contains(asText(stream.whole), "JOBCANCEL") || hasBinaryCancel(units))
        return;
    assert(units == uncut);
    assert(rest.starts_with("BLOCK=") || !contains(rest, "\n"));
}

} // namespace pyx::fuzz
