#include "framework/variables/VariableAccess.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

using Access = VariableAccess;

TEST(Variables, AreWrittenInTheirTypesForm) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    std::string text;
    Access::setLong(text, vars::portNumber, 1);
    Access::setByteArray(text, vars::dataBytes, bytes, 2);
    Access::storeString(text, vars::macAddress, "00ab");
    Access::setLong(text, vars::portNumber, 0xFFFFFFFF);
    EXPECT_EQ(text, "<Data>0AFF</Data><MacAddress>00ab</MacAddress><PortNumber>4294967295</PortNumber>");

    Access::removeVariable(text, vars::macAddress);
    EXPECT_EQ(text, "<Data>0AFF</Data><PortNumber>4294967295</PortNumber>");
}

TEST(Variables, RefusalsLeaveEverythingAsItWas) {
    const std::string nameless = "<Type>Long</Type><Access>Writeable</Access>";
    std::string text = "<Address>7</Address>";
    std::uint32_t value = 42;

    EXPECT_EQ(Access::getLong(text, vars::address, value), 1629u);
    EXPECT_EQ(Access::getLong(text, vars::portNumber, value), 1168u);
    EXPECT_EQ(Access::getLong(text, nameless, value), 1168u);
    EXPECT_EQ(Access::setLong(text, vars::handle, 1), 1629u);
    EXPECT_EQ(Access::storeString(text, vars::handle, "1"), 1629u);
    EXPECT_EQ(Access::setLong(text, nameless, 1), 1359u);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(text, "<Address>7</Address>");
}

TEST(Variables, ALongIsDecimalDigitsAloneAndWrapsAround) {
    const struct {
        const char* text;
        std::uint32_t result, value;
    } cases[] = {
        {"9400", 0, 9400},    {"", 0, 0},           {"007", 0, 7},    {"4294967295", 0, 4294967295},
        {"4294967296", 0, 0}, {"4294967297", 0, 1}, {"-1", 13, 42},   {"+1", 13, 42},
        {"12abc", 13, 42},    {"abc", 13, 42},      {" 1", 13, 42},   {"1 ", 13, 42},
        {"0x10", 13, 42},     {"1.5", 13, 42},      {"\xB9", 13, 42},
    };
    for (const auto& [text, result, expected] : cases) {
        std::uint32_t value = 42;
        EXPECT_EQ(
            Access::getLong("<PortNumber>" + std::string(text) + "</PortNumber>", vars::portNumber, value),
            result)
            << text;
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(Variables, APortIsANumberUpTo65535OrTheFallbackWhenAbsent) {
    const struct {
        std::string variables;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"", 9300},
        {"<UdpPort>0</UdpPort>", 0},
        {"<UdpPort></UdpPort>", 0},
        {"<UdpPort>65535</UdpPort>", 65535},
        {"<UdpPort>0000065535</UdpPort>", 65535},
        {"<UdpPort>65536</UdpPort>", std::nullopt},
        {"<UdpPort>70000</UdpPort>", std::nullopt},
        {"<UdpPort>4294967297</UdpPort>", std::nullopt}, // would wrap around to 1
        {"<UdpPort>-1</UdpPort>", std::nullopt},
        {"<UdpPort>abc</UdpPort>", std::nullopt},
    };
    for (const auto& [variables, port] : cases)
        EXPECT_EQ(findPort(variables, vars::udpPort, 9300), port) << variables;
    EXPECT_EQ(findPort("<Address>1</Address>", vars::address, 9300), std::nullopt);
}

TEST(Variables, OddValuesAreReadLeniently) {
    EXPECT_EQ(findLong("<Handle></Handle>", vars::handle), 0u);
    EXPECT_EQ(findLong("<Handle>4294967297</Handle>", vars::handle), 1u);
    EXPECT_EQ(findByteArray("<Data>0aFfg17g0</Data>", vars::dataBytes), (Bytes{0x0A, 0xFF, 0x00, 0x07}));

    unsigned char buffer[2]{};
    std::uint32_t length = 0;
    EXPECT_EQ(Access::getByteArray("<Data>0102</Data>", vars::dataBytes, buffer, 1, length), 122u);
    EXPECT_EQ(length, 2u);
    EXPECT_THAT(buffer, testing::ElementsAre(0, 0));
    EXPECT_EQ(Access::getByteArray("<Data>0102</Data>", vars::dataBytes, buffer, 2, length), 0u);
    EXPECT_THAT(buffer, testing::ElementsAre(1, 2));
}

} // namespace
} // namespace pyx::test
