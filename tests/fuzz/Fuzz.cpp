#include "tests/fuzz/Fuzz.h"

#include <array>

namespace pyx {

// The one conversion that the codecs take from Windows.
std::wstring toWideStringFromCodePage(std::string_view text, std::uint32_t) {
    return toWideString(text);
}

namespace fuzz {

Bytes Input::bytes() {
    const std::string taken = text();
    return {taken.begin(), taken.end()};
}

Stream::Stream(Input& input) {
    std::array<std::size_t, 4> sizes{};
    for (std::size_t& size : sizes)
        size = 1 + input.below(64);
    whole = input.rest();
    for (ByteReader reader(whole); !reader.atEnd();) {
        const std::size_t size = sizes[chunks.size() % sizes.size()];
        const ByteView chunk = reader.bytes(std::min(size, reader.rest().size()));
        chunks.emplace_back(chunk.begin(), chunk.end());
    }
}

} // namespace fuzz
} // namespace pyx

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pyx::fuzz::Input input(data, size);
    pyx::fuzz::check(input);
    return 0;
}
