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

    // Only the keyword makes bytes disappear, and nothing makes any up.
    const bool mayDropBlocks = contains(asText(stream.whole), "JOBCANCEL");
    std::string_view rest = asText(stream.whole);
    for (const std::string& unit : units) {
        const std::size_t dropped = rest.find(unit);
        assert(mayDropBlocks ? dropped != std::string_view::npos : dropped == 0);
        rest.remove_prefix(dropped + unit.size());
    }

    // A cancel takes along whatever has arrived, and so depends on the chunks.
    if (mayDropBlocks || hasBinaryCancel(units))
        return;
    assert(units == uncut);
    assert(rest.starts_with("BLOCK=") || !contains(rest, "\n"));
}

} // namespace pyx::fuzz
