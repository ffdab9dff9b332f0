#include "framework/protocols/NpaWrapProtocol.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

#include <future>

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

const std::string accepted = hex("A5 0002 00 00");
const std::string rejected = hex("A5 0002 80 00");

std::string asking(const std::string& payload) {
    return hex("A5 00") + static_cast<char>(payload.size() + 2) + hex("10 00") + payload;
}

struct Stack {
    Stack(std::uint32_t packetSize, bool waitForReply, NpaWrapProtocol::Waits waits = {1, 1, 1})
        : wrap(packetSize, waitForReply, true, waits) {
        link({&host, &wrap, &device});
    }

    /// Status, count, and what is left.
    std::tuple<std::uint32_t, std::uint32_t, std::string> write(std::string_view bytes) {
        Data data(bytes);
        wrap.doWrite(data);
        return {data.getStatus(), data.getBytesWritten(), std::string(data.text())};
    }

    /// One answer for each packet in turn; the empty one is silence, and so is the end of the list.
    void answerWith(std::vector<std::string> answers) {
        device.onWrite = [this, answers, next = std::size_t{0}](Data& packet) mutable {
            packet.setBytesWritten(packet.getLength());
            if (next < answers.size())
                device.deliver(answers[next++]);
        };
    }

    RecordingLayer host;
    RecordingLayer device;
    NpaWrapProtocol wrap;
};

TEST(NpaWrap, CutsDataIntoPacketsOfTheGivenSize) {
    const std::string job = pattern(3000);
    Stack stack(1024, false);
    EXPECT_THAT(stack.write(job), FieldsAre(0, 3000, ""));
    EXPECT_THAT(stack.device.written.all(), ElementsAre(hex("A5 03FD 00 00") + job.substr(0, 1019),
                                                        hex("A5 03FD 00 00") + job.substr(1019, 1019),
                                                        hex("A5 03C4 00 00") + job.substr(2038)));
}

TEST(NpaWrap, KeepsPacketsWithinWhatTheLengthFieldCanSay) {
    const std::string job = pattern(65'534);
    Stack stack(100'000, false);
    stack.write(job);
    EXPECT_TRUE(stack.device.written.all() == (std::vector{hex("A5 FFFF 00 00") + job.substr(0, 65'533),
                                                           hex("A5 0003 00 00") + job.back()}));

    stack.wrap.setMaxPacketSize(5);
    EXPECT_THAT(stack.write("no room"), FieldsAre(ERROR_INTERNAL_ERROR, 0, "no room"));
    EXPECT_EQ(stack.device.written.all().size(), 2u);
}

TEST(NpaWrap, CountsOnlyThePayloadThatSideBTookAndNeverSpins) {
    // A connection that is gone shows as such; any other failure as a time-out.
    const struct {
        std::uint32_t taken, status, expectedStatus;
        std::string left;
    } cases[] = {{0, 63, 63, "abcdef"},
                 {7, 63, 63, "cdef"},
                 {0, WSAECONNRESET, 63, "abcdef"},
                 {7, WSAECONNABORTED, 63, "cdef"},
                 {0, WSAENOTCONN, 63, "abcdef"},
                 {7, WSAENOBUFS, ERROR_TIMEOUT, "cdef"},
                 {0, 0, ERROR_TIMEOUT, "abcdef"},
                 {5, 0, ERROR_TIMEOUT, "abcdef"},
                 {7, 0, 0, ""}};
    for (const auto& c : cases) {
        Stack stack(9, false);
        stack.device.onWrite = [&](Data& packet) {
            packet.setBytesWritten(c.taken);
            packet.setStatus(c.status);
        };
        EXPECT_THAT(stack.write("abcdef"), FieldsAre(c.expectedStatus, 6 - c.left.size(), c.left))
            << c.taken << " taken, status " << c.status;
    }
}

TEST(NpaWrap, SendsAPacketAgainUntilItIsAccepted) {
    Stack stack(7, true);
    stack.answerWith({rejected, "", accepted, accepted});
    EXPECT_THAT(stack.write("abc"), FieldsAre(0, 3, ""));
    EXPECT_THAT(stack.device.written.all(),
                ElementsAre(asking("ab"), asking("ab"), asking("ab"), asking("c")));
}

TEST(NpaWrap, APacketThatIsNeverAcceptedStaysWithTheCaller) {
    Stack stack(7, true);
    stack.answerWith({accepted, rejected});
    EXPECT_THAT(stack.write("abcde"), FieldsAre(ERROR_TIMEOUT, 2, "cde"));
    EXPECT_EQ(stack.device.written.all().size(), 1u + 45);
}

TEST(NpaWrap, AnAnswerFromBeforeAPacketDoesNotCountForIt) {
    Stack stack(7, true);
    stack.wrap.setReplyAttempts(1);
    stack.device.deliver(accepted);
    EXPECT_THAT(stack.write("ab"), FieldsAre(ERROR_TIMEOUT, 0, "ab"));

    stack.device.onWrite = [&, first = true](Data& packet) mutable {
        packet.setBytesWritten(packet.getLength());
        for (int copies = std::exchange(first, false) ? 2 : 0; copies > 0; --copies)
            stack.device.deliver(accepted);
    };
    EXPECT_THAT(stack.write("abcd"), FieldsAre(ERROR_TIMEOUT, 2, "cd"));
}

TEST(NpaWrap, PassesUpAllButTheAnswersToItsOwnPackets) {
    Stack stack(7, false);
    const std::string tooShort = hex("A5 0001 00"), control = hex("A5 0002 40 00"),
                      other = hex("A5 0002 00 01");
    for (const std::string& packet : {std::string(), accepted, tooShort, control, rejected, other})
        stack.device.deliver(packet);
    EXPECT_THAT(stack.host.received.all(), ElementsAre(tooShort, control, other));
}

TEST(NpaWrap, AnAbortEndsEveryKindOfWaitAndLastsUntilTheNextOpen) {
    for (const std::string_view trouble : {"silence", "rejection", "failure"}) {
        Stack stack(7, true, {INFINITE, INFINITE, INFINITE});
        stack.answerWith({trouble == "rejection" ? rejected : ""});
        if (trouble == "failure")
            stack.device.onWrite = [](Data& packet) { packet.setStatus(WSAENOBUFS); };

        auto writing = std::async(std::launch::async, [&] { return stack.write("abc"); });
        stack.device.written.await(1);
        stack.wrap.abortWrites();
        EXPECT_THAT(writing.get(), FieldsAre(ERROR_PRINT_CANCELLED, 0, "abc")) << trouble;
        EXPECT_THAT(stack.write("d"), FieldsAre(ERROR_PRINT_CANCELLED, 0, "d"));

        stack.wrap.open();
        stack.answerWith({accepted});
        EXPECT_THAT(stack.write("e"), FieldsAre(0, 1, ""));
        EXPECT_THAT(stack.device.written.all(), ElementsAre(asking("ab"), asking("e")));
    }
}

} // namespace
} // namespace pyx::test
