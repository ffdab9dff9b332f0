/*
 * Checks the layer that puts a four-byte length, high byte first, before each outgoing payload and
 * cuts the incoming stream back into messages. Writes go down from the protocol to a recording
 * device, and device.deliver() sends bytes the other way. Between deliveries the protocol keeps
 * the part of a message it has so far, so the tests also cover what drops that part and what the
 * host gets in place of a message that is too long.
 */
#include "ip1/connections/scan/Ip1TcpXmlProtocol.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;

class TcpXmlProtocol : public ComponentTest {
protected:
    TcpXmlProtocol() { link({&host, &protocol, &device}); }

    RecordingLayer host, device;
    Ip1TcpXmlProtocol protocol;
};

TEST_F(TcpXmlProtocol, PutsTheLengthInFrontAndReportsInTermsOfThePayload) {
    const struct {
        // The first two are what the device reports for the framed write, the others what the
        // writer must see. The four length bytes are taken off the count and it stops at zero: 9
        // becomes 5, 6 becomes 2 and 3 becomes 0.
        std::uint32_t statusBelow, takenBelow, status, taken;
    } cases[] = {{0, 9, 0, 5}, {63, 6, ERROR_TIMEOUT, 2}, {WSAENOTCONN, 3, WSAENOTCONN, 0}};
    for (const auto& expected : cases) {
        device.onWrite = [&](Data& data) {
            data.setStatus(expected.statusBelow);
            data.setBytesWritten(expected.takenBelow);
        };
        Data payload("ABCDE");
        protocol.doWrite(payload);
        EXPECT_EQ(device.written.all().back(), hex("00 00 00 05") + "ABCDE");
        EXPECT_EQ(payload.text(), "ABCDE");
        EXPECT_EQ(payload.getStatus(), expected.status);
        EXPECT_EQ(payload.getBytesWritten(), expected.taken);
    }
}

TEST_F(TcpXmlProtocol, GivesTheSameMessagesHoweverTheStreamIsCut) {
    // Holds "abc", an empty message, one of 0x0102 = 258 bytes, so that two bytes of the length
    // matter, and "z".
    const std::string stream =
        hex("00 00 00 03") + "abc" + hex("00 00 00 00 00 00 01 02") + pattern(258) + hex("00 00 00 01") + "z";
    // From single bytes to the whole stream at once, so cuts fall within lengths, within payloads
    // and between messages.
    for (std::size_t size = 1; size <= stream.size(); ++size) {
        RecordingLayer above;
        link({&above, &protocol});
        for (std::size_t at = 0; at < stream.size(); at += size)
            device.deliver(stream.substr(at, size));
        ASSERT_THAT(above.received.all(), ElementsAre("abc", "", pattern(258), "z")) << size;
    }
}

TEST_F(TcpXmlProtocol, ForgetsHalfAMessageAfterAFailureAndAfterAReopen) {
    std::vector<std::uint32_t> statuses;
    host.onReceive = [&](Data& message) { statuses.push_back(message.getStatus()); };
    const std::string half = hex("00 00 00 09") + "half";
    ASSERT_EQ(protocol.open(), 0u);

    device.deliver(half);
    Data failure("ignored");
    failure.setStatus(WSAECONNRESET);
    // A failure goes up as an empty message with its status. It must also drop the four bytes of
    // nine held so far, or the next five would be taken for their rest.
    protocol.doAccept(failure);
    // Leaves another half message behind, this time for close() and open() to drop.
    device.deliver(hex("00 00 00 01") + "a" + half);

    ASSERT_EQ(protocol.close(), 0u);
    ASSERT_EQ(protocol.open(), 0u);
    device.deliver(hex("00 00 00 01") + "b");

    EXPECT_THAT(host.received.all(), ElementsAre("", "a", "b"));
    EXPECT_THAT(statuses, ElementsAre(WSAECONNRESET, 0, 0));
}

std::uint64_t freeAddressSpace() {
    std::uint64_t bytes = 0;
    MEMORY_BASIC_INFORMATION region;
    // Steps from region to region, starting at null, until VirtualQuery fails beyond the last one.
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region);
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize)
        bytes += region.State == MEM_FREE ? region.RegionSize : 0;
    return bytes;
}

TEST_F(TcpXmlProtocol, SetsNoMemoryAsideForALengthThatIsOnlyAnnounced) {
    constexpr std::uint64_t farLessThanAnnounced = 64 << 20;
    const std::uint64_t before = freeAddressSpace();
    ASSERT_GT(before, 0u);
    device.deliver(hex("FF FF FF FF") + "no more than this");
    // The allowance is added on the left because a difference of unsigned numbers would wrap if
    // free space had grown meanwhile.
    EXPECT_GT(freeAddressSpace() + farLessThanAnnounced, before);
    EXPECT_THAT(host.received.all(), ElementsAre("")); // in place of a message that is too long
}

std::string framed(const std::string& payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    return std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                       static_cast<char>(length >> 8), static_cast<char>(length)} +
           payload;
}

TEST_F(TcpXmlProtocol, SkipsAMessageLongerThanAnyRealOneForAFailureAndGivesTheNext) {
    const std::string longest = pattern(MessageSplitter::longestMessage);
    // The middle message is one byte over the limit, the first exactly at it.
    const std::string stream = framed(longest) + framed(longest + "x") + framed("z");
    for (const std::size_t size : {std::size_t{1000}, std::size_t{65'536}, stream.size()}) {
        RecordingLayer above;
        std::vector<std::uint32_t> statuses;
        above.onReceive = [&](Data& message) { statuses.push_back(message.getStatus()); };
        link({&above, &protocol});
        for (std::size_t at = 0; at < stream.size(); at += size)
            device.deliver(std::string_view(stream).substr(at, size));
        // The long message gives one empty entry however many deliveries it spans, and its bytes
        // are counted off so that "z" is found at its proper start.
        EXPECT_EQ(above.received.all(), (std::vector<std::string>{longest, "", "z"})) << size;
        EXPECT_THAT(statuses, ElementsAre(0, ERROR_MESSAGE_EXCEEDS_MAX_SIZE, 0)) << size;
    }
}

} // namespace
} // namespace pyx::test
