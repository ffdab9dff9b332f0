#include "framework/protocols/TraceFormat.h"

#include "export/common/text/Text.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr std::string_view scanMarker = "\033sd";
constexpr std::size_t uninterpretedBytes = 3;

bool isForbiddenInFileNames(char character) {
    return static_cast<unsigned char>(character) < ' ' || contains(R"(<>:"/\|?*)", {&character, 1});
}

bool namesADevice(std::string_view fileName) {
    std::string stem = toUpperCase(fileName.substr(0, fileName.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    if (stem.starts_with("COM") || stem.starts_with("LPT"))
        return stem.size() == 4 && stem.back() >= '0' && stem.back() <= '9';
    return stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL";
}

} // namespace

std::string toFileName(std::string_view portName) {
    std::string name(portName);
    std::ranges::replace_if(name, isForbiddenInFileNames, '_');
    return namesADevice(name) ? '_' + name : name;
}

Bytes scanPayloadsOf(ByteView delivery) {
    ByteWriter payloads;
    for (ByteReader reader(delivery); asText(reader.bytes(scanMarker.size())) == scanMarker;) {
        const std::uint16_t length = reader.u16LittleEndian();
        payloads.bytes(reader.skip(uninterpretedBytes).bytes(length));
    }
    return payloads.take();
}

} // namespace pyx
