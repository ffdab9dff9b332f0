/*
 * Calls the two text getters directly with a buffer one byte short, with none at all and with one
 * that just fits.
 */
#include "tests/system/SystemTest.h"

namespace pyx::test {
namespace {

TEST(Exports, TextGettersCopyOnlyWhatFits) {
    const Module module;
    const std::pair<decltype(&TransportGetName), std::string> getters[] = {
        {module.getName, "IPv4"},
        {module.getInfo,
         "<Transport>TRANSPORT_IPv4</Transport><TransportType>NETWORK_TRANSPORT</TransportType>"},
    };
    for (const auto& [get, text] : getters) {
        SCOPED_TRACE(text);
        // One byte more than text and terminator need: for "IPv4" needed is 5 and the buffer 6, so
        // a write past the end would replace the last '?'.
        const std::string untouched(text.size() + 2, '?');
        std::string buffer = untouched;
        std::uint32_t needed = 0;

        EXPECT_EQ(get(buffer.data(), text.size(), &needed), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(needed, text.size() + 1);
        EXPECT_EQ(buffer, untouched);
        EXPECT_EQ(get(nullptr, needed, &needed), ERROR_INSUFFICIENT_BUFFER);

        EXPECT_EQ(get(buffer.data(), needed, nullptr), 0u);
        EXPECT_EQ(buffer, text + '\0' + '?');
    }
}

} // namespace
} // namespace pyx::test
