#include "ip1/connections/scan/Ip1ZhkScanDataProtocol.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Texts = std::vector<std::string>;

Texts unitsOf(const Texts& chunks) {
    ScanStreamParser parser;
    Texts units;
    for (const std::string& chunk : chunks) {
        parser.feed(asBytes(chunk));
        while (const std::optional<Data> unit = parser.next())
            units.emplace_back(unit->text());
    }
    return units;
}

const std::string blockOf4 = "BLOCK=000004     \n";
const std::string cancelLine = "JOBCANCEL        \n";
const std::string binaryCancel = hex("F0 00");

TEST(ScanStream, GivesTheSameUnitsHoweverItIsCut) {
    const Texts streams[] = {
        {"LINFO=abc\n", "\n", "JOBDONE          \n"},
        {"", blockOf4 + "a\nb\n", "", blockOf4 + "\n\n\n\n"},
        {"xy", "BLOCK=000000\n12345", "next\n"},
        {"", "BLOCK=000013     \nBLOCK=000001\n"},                      // a header as image data
        {"", "BLOCK=2\n............", "", "BLOCK=-5\n........."},       // the number ends at a non-digit
        {"", "BLOCK=0000019      ", "the rest of the header's line\n"}, // or after six
        // Inside a block every byte is the block's, wherever the network splits it.
        {"", blockOf4 + binaryCancel + binaryCancel, "still a line\n"},
        {"", "BLOCK=000018     \n" + cancelLine, "still a line\n"},
        {"", "BLOCK=000020     \n12345678901JOBCANCEL", "still a line\n"},
        {"x", "BLOCK=1\nJOBCANCEL..", "still a line\n"},
    };
    for (const Texts& units : streams) {
        std::string stream;
        for (const std::string& unit : units)
            stream += unit;
        stream += "unfinished";

        for (std::size_t size = 1; size <= stream.size(); ++size) {
            Texts chunks;
            for (std::size_t at = 0; at < stream.size(); at += size)
                chunks.push_back(stream.substr(at, size));
            ASSERT_EQ(unitsOf(chunks), units) << "in chunks of " << size;
        }
    }
}

TEST(ScanStream, HandsUpACancelOnceWithAllThatHasArrivedButNeverInsideABlock) {
    const std::string halfBlock = "BLOCK=000100     \nhalf";
    const struct {
        Texts chunks, units;
    } cases[] = {
        {{cancelLine + "with it\n", "after\n"}, {cancelLine + "with it\n", "after\n"}},
        {{"JOBCANCEL", "after\n"}, {"JOBCANCEL", "after\n"}},
        {{"JOBCANCEL", "\nafter\n"}, {"JOBCANCEL", "\n", "after\n"}}, // a line feed that comes later
        // A line that no unit holds yet goes with the cancel, if the whole keyword still stands among the
        // first 18 bytes; a longer one goes first.
        {{"12345", "678\nJOBCANCEL"}, {"12345678\nJOBCANCEL"}},
        {{"123456789\nJOBCANCEL"}, {"123456789\n", "JOBCANCEL"}},
        {{"123456789JOBCANCEL", "1234567890JOBCANCEL"}, {"123456789JOBCANCEL"}},
        {{"JOBCANCELBLOCK=000001\n", "x"}, {"JOBCANCELBLOCK=000001\n"}},
        // The block waits for the rest of its bytes, whatever they say.
        {{halfBlock, cancelLine}, {""}},
        {{halfBlock + cancelLine + "."}, {""}},
        {{"BLOCK=000009     \nJOBCANCEL"}, {"", "BLOCK=000009     \nJOBCANCEL"}},
        {{blockOf4 + "wh", "ol" + cancelLine}, {"", blockOf4 + "whol", cancelLine}},
        {{"a long line goes first\n" + binaryCancel + "x\ny"},
         {"a long line goes first\n", binaryCancel + "x\ny"}},
        // The binary form ends the watch for both.
        {{binaryCancel, binaryCancel, "\n", blockOf4, "JOBCANCEL"},
         {binaryCancel, binaryCancel + "\n", "", blockOf4 + "JOBC"}},
        {{binaryCancel, halfBlock + cancelLine}, {binaryCancel, ""}},
    };
    for (const auto& [chunks, units] : cases)
        EXPECT_EQ(unitsOf(chunks), units);
}

// Searching or moving the held bytes anew at every step would outlast the test's time limit.
TEST(ScanStream, TakesLinearTimeOnAnEndlessLine) {
    constexpr std::size_t blocks = 400'000;
    const std::string emptyBlock = "BLOCK=000000......";
    ScanStreamParser parser;
    for (std::size_t i = 0; i < blocks; ++i) {
        parser.feed(asBytes(emptyBlock));
        ASSERT_FALSE(parser.next());
    }

    parser.feed(asBytes("\n"));
    std::size_t units = 0;
    while (parser.next())
        ++units;
    EXPECT_EQ(units, 2 * blocks + 1);
}

TEST(ScanStream, NamesOnlyTheEventsThatItKnows) {
    EXPECT_EQ(getJobEventTag(JobEvent{0xAA}), "<Job.Start>");
    EXPECT_EQ(getJobEventTag(JobEvent{0xCC}), "");
}

class ScanDataProtocol : public ComponentTest {
protected:
    ScanDataProtocol() {
        current = this;
        ip().IcmpSendEcho = [](HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID reply, DWORD,
                               DWORD) -> DWORD {
            const std::size_t number = current->pings.all().size() + 1;
            current->pings.add(number);
            static_cast<ICMP_ECHO_REPLY*>(reply)->Status = IP_SUCCESS;
            return current->answersPing(number);
        };
    }

    std::uint32_t open(WatchdogTimes times) {
        link({&host, &protocol.emplace(INADDR_LOOPBACK, times), &scanner});
        return protocol->open();
    }

    static constexpr std::uint32_t anHour = 3'600'000;
    static inline ScanDataProtocol* current;

    std::function<bool(std::size_t)> answersPing = [](std::size_t) { return false; };
    Inbox<std::size_t> pings;
    RecordingLayer host, scanner;
    std::optional<Ip1ZhkScanDataProtocol> protocol;
};

TEST_F(ScanDataProtocol, StartsAfreshWithEachOpenAndClosesInTheMiddleOfASleep) {
    ASSERT_EQ(open({.betweenPings = anHour}), 0u);
    scanner.deliver(binaryCancel);
    scanner.deliver(blockOf4 + "ha");
    ASSERT_EQ(protocol->close(), 0u);

    ASSERT_EQ(protocol->open(), 0u);
    scanner.deliver(binaryCancel);
    EXPECT_THAT(host.received.all(), ElementsAre(binaryCancel, "", binaryCancel));
}

// A scanner that hangs up in the middle of a unit would otherwise spoil its next job.
TEST_F(ScanDataProtocol, DropsWhatAConnectionLeftUnfinished) {
    const struct {
        std::string leftOver;
        Texts unitsOfFirst;
        std::string next;
        Texts unitsOfNext;
    } cases[] = {
        {"LINF", {"LINFO=1\n"}, "LINFO=2\n", {"LINFO=2\n"}},
        {"BLOCK=000100     \n0123456789", {"LINFO=1\n", ""}, "LINFO=2\n", {"LINFO=2\n"}},
        {"BLOCK=00", {"LINFO=1\n"}, "0004\n", {"0004\n"}},
        // A stream of its own watches for a cancel again.
        {binaryCancel, {"LINFO=1\n", binaryCancel}, binaryCancel + "x\ny", {binaryCancel + "x\ny"}},
    };
    ASSERT_EQ(open({.betweenPings = anHour}), 0u);
    Texts expected;
    for (const auto& [leftOver, unitsOfFirst, next, unitsOfNext] : cases) {
        scanner.deliver("LINFO=1\n" + leftOver);
        protocol->endOfStream();
        scanner.deliver(next);
        protocol->endOfStream();

        expected.insert(expected.end(), unitsOfFirst.begin(), unitsOfFirst.end());
        expected.insert(expected.end(), unitsOfNext.begin(), unitsOfNext.end());
        EXPECT_EQ(host.received.all(), expected) << "after " << leftOver;
        expected = host.received.all();
    }
}

TEST_F(ScanDataProtocol, ReportsALostScannerOnceForEachOpenAfterTwelvePingsInARow) {
    answersPing = [](std::size_t number) { return number == 12; };
    ASSERT_EQ(open({.betweenPings = 0}), 0u);
    host.received.await(1);
    ASSERT_EQ(protocol->close(), 0u);
    EXPECT_EQ(pings.all().size(), 24u);

    ASSERT_EQ(protocol->open(), 0u);
    host.received.await(2);
    protocol.reset();
    EXPECT_THAT(host.received.all(), ElementsAre("<Scan.Error>", "<Scan.Error>"));
    EXPECT_EQ(pings.all().size(), 36u);
}

TEST_F(ScanDataProtocol, TakesDataForASignOfLifeButNotForEver) {
    std::size_t lastToSend = 1;
    answersPing = [&](std::size_t number) {
        if (number == lastToSend)
            scanner.deliver("no unit yet");
        return false;
    };
    ASSERT_EQ(open({.betweenPings = 1, .longestSilence = anHour}), 0u);
    pings.await(20);
    protocol.reset();
    EXPECT_THAT(host.received.all(), IsEmpty());

    lastToSend = pings.all().size() + 1;
    ASSERT_EQ(open({.betweenPings = 1, .longestSilence = 50}), 0u);
    EXPECT_THAT(host.received.await(1), ElementsAre("<Scan.Error>"));
}

TEST_F(ScanDataProtocol, ClosesDuringAPingAndReportsNothingAfterwards) {
    Inbox<bool> closed;
    answersPing = [&](std::size_t number) {
        if (number == 12) {
            EXPECT_NO_THROW(closed.await(1));
        }
        return false;
    };
    ASSERT_EQ(open({.betweenPings = 0}), 0u);
    pings.await(12);
    EXPECT_EQ(protocol->close(), 0u);
    closed.add(true);

    protocol.reset();
    EXPECT_THAT(host.received.all(), IsEmpty());
}

TEST_F(ScanDataProtocol, StopsItsWatchdogWhenTheOpenFails) {
    scanner.onOpen = [] { return WSAEMFILE; };
    EXPECT_EQ(open({.betweenPings = anHour}), WSAEMFILE);

    // An open waits for the last watchdog to end.
    scanner.onOpen = [] { return 0; };
    EXPECT_EQ(protocol->open(), 0u);
}

} // namespace
} // namespace pyx::test
