#include "ip1/discovery/discoverers/Ip19200Packets.h"
#include "ip1/discovery/discoverers/SlpPackets.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

TEST(Replies9200, AreKnownByTheirSecondByteAndTheFamilyAfterIt) {
    const auto read = [](const std::string& datagram) -> std::string {
        const auto reply = parse9200Reply(asBytes(datagram));
        return !reply ? "dropped" : reply->fromVespid ? "vespid" : "other";
    };
    EXPECT_EQ(read(""), "dropped");
    EXPECT_EQ(read(hex("FE")), "dropped");
    EXPECT_EQ(read(hex("FE 00") + "VESPID"), "dropped");
    EXPECT_EQ(read(hex("00 FE")), "other");
    EXPECT_EQ(read(hex("FF FE") + "VESPI"), "other");
    EXPECT_EQ(read(hex("FF FE") + "VESPID"), "vespid");
    EXPECT_EQ(read(hex("FF FE") + "VESPID and more"), "vespid");
}

std::string slpReply(const std::string& ports, const char* urlLength = "00 22") {
    return std::string(14, ')') + hex(urlLength) + "service:printer.MORVANE://10.0.0.7" +
           "(x-MVN-PortType=2<),(x-MVN-AdapterName=<UdpPort>1</UdpPort>),(x-MVN-NumPorts=" + ports +
           "),(x-MVN-UAAaddress=>0200)";
}

TEST(SlpReplies, GiveTheirValuesWithoutMarkup) {
    const std::string reply = slpReply("1A");
    EXPECT_EQ(parseSlpAddress(asBytes(reply)), "10.0.0.7");
    EXPECT_EQ(parseSlpAttributes(asBytes(reply)), (SlpAttributes{"_0200", "_UdpPort_1_/UdpPort_", 26, "2_"}));
}

TEST(SlpReplies, GiveNothingWhenMalformed) {
    const std::string whole = slpReply("1");
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_EQ(parseSlpAttributes(asBytes(whole).first(size)), std::nullopt) << size;
    for (const char* ports : {"", "two", "-1", "1z", "100000001"})
        EXPECT_EQ(parseSlpAttributes(asBytes(slpReply(ports))), std::nullopt) << ports;
    for (const char* urlLength : {"00 00", "00 19", "FF FF"})
        EXPECT_EQ(parseSlpAddress(asBytes(slpReply("1", urlLength))), "") << urlLength;
    EXPECT_EQ(parseSlpAddress(asBytes(whole).first(15)), "");
}

} // namespace
} // namespace pyx::test
