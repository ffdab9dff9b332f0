/*
 * Tests of two-way talk with a simulated printer through the module's "bidi" and "refiner" stacks.
 * A test sets options on the device, opens a Connection, walks a visitor with a request, and then
 * compares the returned status, the packets that came up in connection.host.received and the
 * events that the device recorded. Tests on Bidi run once per Family, those on BidiStack just
 * once. Events pile up over a whole test, so loops carry a running index into them. The time-out
 * has to be set before the connection that it is meant for is made.
 */
#include "tests/system/SystemTest.h"

#include <algorithm>
#include <future>

namespace pyx::test {
namespace {

using testing::ElementsAre;

constexpr std::int64_t variableManagerChannel = 41;
// What a mode query leaves in the caller's four bytes. A query that fails leaves npaOff there, so
// the bytes have to be read together with the status.
const std::string npaOn = hex("01 00 00 00"), npaOff = hex("00 00 00 00");

// Frames a body: A5, a two-byte length, the flags, the body. The length counts the flags byte too,
// so a body of 2 bytes gives 00 03. Its high byte is fixed at 00, which limits a body to 254
// bytes.
std::string packet(const char* flags, const std::string& body) {
    return hex("A5 00") + static_cast<char>(body.size() + 1) + hex(flags) + body;
}

/// Questions that differ in their sub-command have answers that can be told apart.
std::string question(char subCommand = 1) {
    // By default A5 00 03 10 27 01. The flags 10 make the query wait for an answer; the same body
    // under the flags 00 returns without one.
    return packet("10", {'\x27', subCommand});
}

// The last or only packet of an answer, by default A5 00 08 80 27 01 and "ready": one byte of
// flags, two of codes and five of text make 8.
std::string answer(const std::string& text = "ready", char subCommand = 1) {
    return packet("80", std::string{'\x27', subCommand} + text);
}

// A packet with more of the same answer to follow: the flags are A0, where the last one has 80.
std::string partOfAnswer(const std::string& text) {
    return packet("A0", hex("27 01") + text);
}

// Returns the status alone. The answer is not written over the request; it comes up through
// connection.host.received, on the connection that made the stack.
std::uint32_t ask(Connection& connection, const std::string& request = question()) {
    return connection.walk("bidiDataVisitor", request);
}

// Starts from four question marks, so that a result of npaOff shows that the query wrote it and
// did not just leave the data as it was. Four bytes is also the size that the visitor insists on.
std::pair<std::uint32_t, std::string> npaMode(Connection& connection) {
    Data mode("????");
    const std::uint32_t status = connection.walk("getNpaModeVisitor", &mode);
    return {status, std::string(mode.text())};
}

// Gives a test its device and a time-out of 30 s, long enough that a test which does not shorten
// it fails on a missing answer and not on a slow computer.
class BidiTest : public SystemTest {
protected:
    BidiTest() { setTimeout(patience); }

    /// For connections made from now on.
    void setTimeout(std::chrono::milliseconds timeout) {
        // In milliseconds: the default patience of 30 s is stored as 30000.
        registry.set(localKey + "Settings", "BidiTimeout", static_cast<std::uint32_t>(timeout.count()));
    }

    // Runs while the device still lives, as members are destroyed later. So a test also fails if
    // its results were right but the device noted a violation on the way.
    void TearDown() override { EXPECT_EQ(device.count("violation"), 0u); }

    SimulatedDevice device;
};

// One combination of stack and device behaviour. An empty adapterModel leads to the factory
// npaNtBidi, and VESPID to npaBidi; framing is what the device then reports of the requests that
// reach it.
struct Family {
    const char* adapterModel;
    const char* factory;
    const char* framing;
    /// The device's option for what its frames carry where the plain device's are all alike, if any, and
    /// how the test's name says so.
    const char* frames = "";
    const char* named = "";
};

// The test names are made from this text, and googletest wants them unique and free of
// punctuation. Three families share the factory npaNtBidi, so it is the suffix in named that tells
// them apart.
void PrintTo(const Family& family, std::ostream* out) {
    *out << family.factory << family.named;
}

/// What both stacks do alike, whether the device numbers its frames, echoes the request in them, or neither.
class Bidi : public BidiTest, public testing::WithParamInterface<Family> {
protected:
    // An empty name means a plain device. It must not be passed on, as a misspelt option makes
    // set() throw.
    Bidi() {
        if (*GetParam().frames)
            device.set({{GetParam().frames, true}});
    }

    std::string to(const std::string& address) const {
        return elements({{"Address", address}, {"AdapterModelName", GetParam().adapterModel}});
    }
    // Names both a port and a queue, which sends bidi requests to channel 0x1F, that is 31, and
    // not to the variable manager's 41.
    std::string toPort(int number) const {
        return to(device.address()) +
               elements({{"PortNumber", std::to_string(number)}, {"QueueNumber", "0x1F"}});
    }
};

INSTANTIATE_TEST_SUITE_P(, Bidi,
                         testing::Values(Family{"", "npaNtBidi", "npaNt"},
                                         Family{"", "npaNtBidi", "npaNt", "numberFrames",
                                                "WithNumberedFrames"},
                                         Family{"", "npaNtBidi", "npaNt", "echoRequest", "EchoingTheRequest"},
                                         Family{"VESPID", "npaBidi", "requestId"}),
                         testing::PrintToStringParamName());

// The device sends a whole answer and then 8 bytes of a longer one: a header that promises 14
// bytes, followed by 5. If those were kept as the start of a packet, the next answer would be
// taken for its missing bytes. The second question has another sub-command, so its answer cannot
// be mistaken for the first.
TEST_P(Bidi, AnAnswerThatWasCutOffDoesNotSwallowTheNext) {
    Connection connection(module, "bidi", toPort(0));
    ASSERT_EQ(connection.open(), 0u);
    device.set({{"rawAnswer", answer() + answer("much longer").substr(0, 8)}});
    ASSERT_EQ(ask(connection), 0u);

    device.set({{"rawAnswer", ""}});
    EXPECT_EQ(ask(connection, question(2)), 0u);
    EXPECT_THAT(connection.host.received.all(), ElementsAre(answer(), answer("ready", 2)));
}

// Closes and reopens the same Connection, and asks once in between, where the closed socket has to
// show as WSAENOTSOCK and not as a wait.
TEST_P(Bidi, AnswersOverIpv4AndIpv6AndAgainAfterReopening) {
    for (const std::string& address : {device.address(), device.address6()}) {
        Connection connection(module, "bidi", to(address));
        EXPECT_EQ(connection.top.getName(), GetParam().factory);

        Data request(question());
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(connection.open(), 0u);
            EXPECT_EQ(connection.walk("bidiDataVisitor", &request), 0u);
            EXPECT_EQ(connection.close(), 0u);
            EXPECT_EQ(ask(connection), WSAENOTSOCK);
        }
        EXPECT_THAT(connection.host.received.all(), ElementsAre(answer(), answer()));
        // The filter on the destination keeps the rounds over IPv4 out of the count for IPv6, so 2
        // is right for both addresses.
        EXPECT_EQ(device.count("request", {{"destination", address},
                                           {"port", 9300},
                                           {"framing", GetParam().framing},
                                           {"data", question()}}),
                  2u);
    }
}

// Two requests of one millisecond carry the same tick count, unless the module sees to it that they do not.
TEST_P(Bidi, AnswersTheSameQuestionAskedAgainAndAgainAtOnceEachTime) {
    constexpr int times = 40;
    constexpr auto timeout = std::chrono::seconds(2);
    setTimeout(timeout);
    Connection connection(module, "bidi", toPort(1));
    ASSERT_EQ(connection.open(), 0u);

    const auto start = std::chrono::steady_clock::now();
    for (int asked = 0; asked < times; ++asked)
        EXPECT_EQ(ask(connection), 0u) << asked;
    // The bound is for all 40 queries together and equals one time-out, so a single query that
    // waited its time out is enough to break it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, timeout) << "none waited for its time-out";
    EXPECT_EQ(connection.host.received.all(), std::vector<std::string>(times, answer()));
}

// The queue counts only beside a port number: with both, 0x1F gives channel 31; a port alone or a
// queue alone gives 41. UdpPort replaces the default port 9300.
TEST_P(Bidi, GoesToTheChannelAndThePortThatTheTransportStringNames) {
    // With 0 the device answers on 9300 and on 9340, so one device serves the three cases.
    device.set({{"bidiPort", 0}});
    const struct {
        std::string variables;
        std::int64_t channel, port;
    } cases[] = {
        {elements({{"PortNumber", "2"}, {"QueueNumber", "0x1F"}}), 31, 9300},
        {elements({{"PortNumber", "2"}, {"UdpPort", "9340"}}), variableManagerChannel, 9340},
        {elements({{"QueueNumber", "1f"}}), variableManagerChannel, 9300},
    };
    for (std::size_t sent = 0; const auto& [variables, channel, port] : cases) {
        Connection connection(module, "bidi", to(device.address()) + variables);
        ASSERT_EQ(connection.open(), 0u);
        EXPECT_EQ(ask(connection), 0u);
        // The device keeps its events from one case to the next, so case n finds its request at
        // index n.
        const auto request = device.await("request", sent++);
        EXPECT_EQ(request.number("channel"), channel) << variables;
        EXPECT_EQ(request.number("port"), port) << variables;
    }
}

// Two packets that ask for patience come up to the host but do not end the query; it is the packet
// with the flags 80 that does. The six letters in three parts arrive as "aa", "bb" and "cc", each
// under a header of its own.
TEST_P(Bidi, WaitsThroughKeepWaitingPacketsForAnAnswerInSeveralParts) {
    device.set(
        {{"keepWaiting", 2}, {"hold", true}, {"answer", "aabbcc"}, {"parts", 3}, {"oversizedFirst", true}});
    Connection connection(module, "bidi", toPort(1));
    ASSERT_EQ(connection.open(), 0u);

    // Declared after the connection that its thread uses: the destructor of a future from
    // std::async waits for the thread, so the connection outlives it even if the test leaves
    // early.
    auto status = std::async(std::launch::async, [&] { return ask(connection); });
    connection.host.received.await(2);
    // By now both packets have come up and the device holds the answer back, so a query that is
    // ready here has taken one of them for its answer.
    EXPECT_EQ(status.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    device.set({{"hold", false}});

    EXPECT_EQ(status.get(), 0u);
    const std::string keepWaiting = hex("A5 00 05 40 FF 80 00 00");
    EXPECT_THAT(connection.host.received.all(),
                ElementsAre(keepWaiting, keepWaiting, partOfAnswer("aa"), partOfAnswer("bb"), answer("cc")));
}

TEST_P(Bidi, KeepsWaitingForEightTimeOutsAtMost) {
    // Packets far more often than the time-out, so that a device held up by a busy computer still keeps
    // the query waiting; and for longer than eight time-outs.
    constexpr auto timeout = std::chrono::milliseconds(400);
    // At 20 ms apiece, 250 packets last about 5 s, well beyond the 3.2 s that eight time-outs of
    // 400 ms make.
    constexpr int keepWaiting = 250;
    setTimeout(timeout);
    device.set({{"keepWaiting", keepWaiting}, {"delayMs", 20}});
    Connection connection(module, "bidi", toPort(1));
    ASSERT_EQ(connection.open(), 0u);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(connection), ERROR_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    // From 2.8 s to 8 s. The lower bound shows that the packets did prolong the wait; the upper
    // one leaves room for a slow computer.
    EXPECT_GT(waited, 7 * timeout);
    EXPECT_LT(waited, 20 * timeout);

    // The host still gets what comes after the query has failed: 250 packets and then the answer.
    // Waiting for them here also keeps them from running into the next query, which shows that the
    // connection is still usable.
    EXPECT_EQ(connection.host.received.await(keepWaiting + 1).back(), answer());
    device.set({{"keepWaiting", 0}});
    EXPECT_EQ(ask(connection), 0u);
}

TEST_P(Bidi, TimesOutOnSilenceAndStillPassesALateAnswerUp) {
    setTimeout(std::chrono::milliseconds(50));
    device.set({{"hold", true}});
    Connection connection(module, "bidi", toPort(1));
    ASSERT_EQ(connection.open(), 0u);

    // The device is holding its answers, so a status of 0 shows that this query did not wait for
    // one.
    EXPECT_EQ(ask(connection, packet("00", hex("27 01"))), 0u); // expects no answer
    EXPECT_EQ(ask(connection), ERROR_TIMEOUT);
    device.set({{"hold", false}});
    EXPECT_THAT(connection.host.received.await(1), ElementsAre(answer()));

    device.set({{"silent", true}});
    // Both pairs must have the same types to be compared, and ERROR_TIMEOUT is a long, hence the
    // explicit std::uint32_t.
    EXPECT_EQ(npaMode(connection), std::pair(std::uint32_t{ERROR_TIMEOUT}, npaOff));
}

// Both ways of ending a connection must wake a query that waits in another thread. A bidi query
// then reports ERROR_PRINT_CANCELLED and leaves its request as it was; a mode query reports
// ERROR_TIMEOUT and writes npaOff.
TEST_P(Bidi, AQueryUnderWayEndsAtOnceWhenAnotherThreadClosesOrReleasesTheConnection) {
    // Well below the mode query's wait for its reply, and far below the time-out.
    constexpr auto promptly = std::chrono::seconds(2);
    device.set({{"hold", true}});
    const struct {
        const char* visitor;
        bool release; // the last one, or else a close
        std::uint32_t status;
    } cases[] = {
        {"bidiDataVisitor", false, ERROR_PRINT_CANCELLED},
        {"getNpaModeVisitor", false, ERROR_TIMEOUT},
        {"bidiDataVisitor", true, ERROR_PRINT_CANCELLED},
        {"getNpaModeVisitor", true, ERROR_TIMEOUT},
    };
    for (std::size_t sent = 0; const auto& [visitor, release, status] : cases) {
        SCOPED_TRACE(std::string(visitor) + (release ? ", released" : ", closed"));
        Connection connection(module, "bidi", toPort(1));
        ASSERT_EQ(connection.open(), 0u);
        // Compares the text; two const char pointers would be compared by address.
        const bool isMode = visitor == std::string("getNpaModeVisitor");
        Data data(isMode ? "????" : question());
        auto query =
            std::async(std::launch::async, [&, name = visitor] { return connection.walk(name, &data); });
        // The request has reached the device, and so the query is under way. Without this wait the
        // connection might be closed before the query began, and the case would test something
        // else.
        device.await("request", sent++);

        if (release)
            connection.release();
        else
            EXPECT_EQ(connection.close(), 0u);
        ASSERT_EQ(query.wait_for(promptly), std::future_status::ready);
        EXPECT_EQ(query.get(), status);
        EXPECT_EQ(data.text(), isMode ? npaOff : question());
    }
}

// Eight threads, four with a question of their own and four that read the mode, open connections
// with the transport string of maker and so share its stack. Answers come up to the host of maker,
// although it asks nothing itself.
TEST_P(Bidi, ThreadsThatShareAStackEachGetTheirAnswerOnTheirChannel) {
    constexpr int rounds = 25;
    constexpr char askers = 4;
    Connection maker(module, "bidi", toPort(1));
    ASSERT_EQ(maker.open(), 0u);

    const auto repeat = [&](auto action) {
        return std::async(std::launch::async, [&, action] {
            Connection shared(module, "bidi", toPort(1));
            ASSERT_EQ(shared.open(), 0u);
            for (int round = 1; round <= rounds && !HasFailure(); ++round)
                action(shared, round);
        });
    };
    std::vector<std::future<void>> threads;
    for (char own = 1; own <= askers; ++own) {
        threads.push_back(repeat([&, own](Connection& shared, int round) {
            // After round n the host must hold exactly n answers with this thread's sub-command:
            // fewer would mean that ask returned before its answer came, more that an answer came
            // up twice.
            EXPECT_EQ(ask(shared, question(own)), 0u);
            EXPECT_EQ(std::ranges::count(maker.host.received.all(), answer("ready", own)), round);
        }));
        threads.push_back(
            repeat([](Connection& shared, int) { EXPECT_EQ(npaMode(shared), std::pair(0u, npaOn)); }));
    }
    // get() also passes on an exception from a thread. The counts below need the threads to be
    // finished.
    for (auto& thread : threads)
        thread.get();

    for (char own = 1; own <= askers; ++own)
        EXPECT_EQ(device.count("request", {{"data", question(own)}, {"channel", 31}}), rounds);
    // The mode queries go to channel 41 although the string names queue 31: 4 threads of 25 rounds
    // make 100.
    EXPECT_EQ(device.count("request", {{"channel", variableManagerChannel}}), askers * rounds);
}

using BidiStack = BidiTest;

// The port picks the byte. For port 2 of the plain family it is the third of 6.24, so 00 00 C0 00
// is on, and C0 C0 80 C0 is off despite its neighbours. VESPID port 1 reads the first byte of
// 11.1, and port 3 the second of 11.2.
TEST_F(BidiStack, ReadsTheNpaModeFromWhereEachFamilyKeepsIt) {
    const struct {
        const char *model, *port, *variable, *value;
        const std::string& mode;
    } cases[] = {
        {"", "2", "6.24", "00 00 C0 00", npaOn}, {"", "2", "6.24", "C0 C0 80 C0", npaOff},
        {"", "0", "6.24", "90", npaOn},          {"", "0", "6.24", "A0", npaOff},
        {"", "0", "6.24", "7F", npaOff},         {"", "1", "6.24", "C0", npaOff}, // no byte for this port
        {"VESPID", "1", "11.1", "C0 00", npaOn}, {"VESPID", "1", "11.1", "00 C0", npaOff},
        {"VESPID", "3", "11.2", "00 D0", npaOn}, {"VESPID", "3", "11.2", "C0 00 C0 C0", npaOff},
    };
    for (const auto& [model, port, variable, value, mode] : cases) {
        device.set({{std::string("variable.") + variable, hex(value)}});
        // The port is part of the transport string, so each case needs a connection of its own.
        Connection connection(
            module, "bidi",
            elements({{"Address", device.address()}, {"AdapterModelName", model}, {"PortNumber", port}}));
        ASSERT_EQ(connection.open(), 0u);
        EXPECT_EQ(npaMode(connection), std::pair(0u, mode)) << variable << " = " << value;
    }
}

TEST_F(BidiStack, FailsTheNpaModeQueryOnAnAnswerThatCannotBeRead) {
    Connection connection(module, "bidi", elements({{"Address", device.address()}}));
    ASSERT_EQ(connection.open(), 0u);
    ASSERT_EQ(npaMode(connection), std::pair(0u, npaOn));

    device.set({{"rawAnswer", packet("80", hex("E0 D7 00 06 18 09 C0"))}});
    // The mode was on a moment ago, so npaOff shows that a failed query does not fall back on the
    // last good result.
    EXPECT_EQ(npaMode(connection), std::pair(std::uint32_t{ERROR_TIMEOUT}, npaOff));
}

// Data that is too short is left untouched: three question marks stay three question marks.
TEST_F(BidiStack, HandsTheNpaModeBackOnlyIntoFourBytesAndSaysSoOtherwise) {
    Connection connection(module, "bidi", elements({{"Address", device.address()}}));
    ASSERT_EQ(connection.open(), 0u);
    const struct {
        std::string data;
        std::uint32_t status;
        std::string after;
    } cases[] = {
        {"", ERROR_INSUFFICIENT_BUFFER, ""},
        {"???", ERROR_INSUFFICIENT_BUFFER, "???"},
        {"????", 0, npaOn},
    };
    for (const auto& [data, status, after] : cases) {
        Data mode(data);
        EXPECT_EQ(connection.walk("getNpaModeVisitor", &mode), status) << data.size();
        EXPECT_EQ(mode.text(), after) << data.size();
    }
    // The port is asked each time, before the data is looked at.
    EXPECT_EQ(device.count("request", {{"channel", variableManagerChannel}}), std::size(cases));

    device.set({{"rawAnswer", packet("80", hex("E0 D7 00 06 18 09 C0"))}});
    Data mode("???");
    // Data too short and an unreadable answer together: the failed query decides the status, as
    // the size is looked at after it.
    EXPECT_EQ(connection.walk("getNpaModeVisitor", &mode), ERROR_TIMEOUT);
    EXPECT_EQ(mode.text(), "???");
}

// Three parts, each sent twice, make 6 frames an answer, yet 3 packets come up, in order, whether
// or not the device shuffles them.
TEST_F(BidiStack, PutsReorderedAndDuplicatedPartsInOrderAnswerAfterAnswer) {
    constexpr std::size_t framesPerAnswer = 6;
    device.set({{"parts", 3}, {"duplicate", true}});
    Connection connection(module, "bidi", elements({{"Address", device.address()}}));
    ASSERT_EQ(connection.open(), 0u);

    // The copy of each answer's final frame comes after the answer is whole, and is acknowledged too.
    std::vector<std::string> expected;
    for (std::size_t frames = 0;
         const auto& [text, reorder] : {std::pair("abc", false), {"def", true}, {"ghi", true}}) {
        device.set({{"answer", text}, {"reorder", reorder}});
        EXPECT_EQ(ask(connection), 0u);
        frames += framesPerAnswer;
        // Indices count from 0, so this waits for acknowledgements 5, 11 and 17. Only then have
        // the last copies arrived, and the options may change for the next answer.
        device.await("ack", frames - 1);
        expected.insert(expected.end(),
                        {partOfAnswer({text[0]}), partOfAnswer({text[1]}), answer({text[2]})});
    }
    EXPECT_EQ(connection.host.received.await(expected.size()), expected);
}

// With lateCopy an answer takes one frame more than it has parts. After the first 2 frames come 3,
// 3, 2 and 2, so the last acknowledgement has index 11, while the host gets 2 + 2 + 2 + 1 + 1 = 8
// packets.
TEST_F(BidiStack, TakesALateCopyOfTheAnswerBeforeForNoPartOfTheNext) {
    device.set({{"numberFrames", true}});
    Connection connection(module, "bidi", elements({{"Address", device.address()}}));
    ASSERT_EQ(connection.open(), 0u);

    // The same answer twice, in frames that differ: the device has shown that it numbers them.
    std::vector<std::string> expected(2, answer());
    for (std::size_t asked = 0; asked < expected.size(); ++asked)
        EXPECT_EQ(ask(connection), 0u);
    std::size_t frames = expected.size();
    device.set({{"lateCopy", true}});
    for (const int parts : {2, 1}) {
        for (const std::string text : {"abcd", "efgh"}) {
            device.set({{"parts", parts}, {"answer", text}});
            EXPECT_EQ(ask(connection), 0u) << text;
            if (parts == 2)
                expected.insert(expected.end(), {partOfAnswer(text.substr(0, 2)), answer(text.substr(2))});
            else
                expected.push_back(answer(text));
            frames += parts + 1;
        }
    }
    device.await("ack", frames - 1);
    EXPECT_EQ(connection.host.received.await(expected.size()), expected);
}

// A device that sends its answer again, the copy under another header, and then the same answer to every
// query: the copy comes up no more, and no query waits for anything newer beyond a short grace.
TEST_F(BidiStack, TakesTheSameAnswerAgainAndAgainFromADeviceThatOnceSentACopyUnderAnotherHeader) {
    constexpr int times = 50;
    // Long, as the simulated devices share one process, where another test's pause may hold this one up.
    constexpr auto timeout = std::chrono::milliseconds(2000);
    setTimeout(timeout);
    device.set({{"varyCopies", true}, {"duplicate", true}});
    Connection connection(module, "bidi", elements({{"Address", device.address()}}));
    ASSERT_EQ(connection.open(), 0u);
    ASSERT_EQ(ask(connection), 0u);
    device.await("ack", 1); // so the copy has come before the next request

    device.set({{"duplicate", false}, {"keepWaiting", 1}});
    std::chrono::steady_clock::duration longest{};
    for (int asked = 0; asked < times; ++asked) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ask(connection), 0u) << asked;
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    // Half a time-out, 1 s, for the slowest of the 50 queries: one that took its answer for the
    // old copy and waited on would exceed it.
    EXPECT_LT(longest, timeout / 2);

    // One answer from the first query, without its copy, then a packet that asks for patience and
    // an answer for each of the 50 others: 101 packets.
    std::vector<std::string> expected{answer()};
    for (int asked = 0; asked < times; ++asked)
        expected.insert(expected.end(), {hex("A5 00 05 40 FF 80 00 00"), answer()});
    EXPECT_EQ(connection.host.received.all(), expected);
}

// The limit is 256 parts. An answer within it comes up part by part; one beyond it comes up as a
// single Data with the error as its status, and ask returns the same code.
TEST_F(BidiStack, FailsAnAnswerOfMorePartsThanAnyRealOneAndTakesTheNext) {
    device.set({{"partPauseMs", 1}});
    Connection connection(module, "bidi", elements({{"Address", device.address()}}));
    Inbox<std::uint32_t> statuses;
    connection.host.onReceive = [&](Data& data) { statuses.add(data.getStatus()); };
    ASSERT_EQ(connection.open(), 0u);

    const struct {
        int parts;
        std::uint32_t status;
    } cases[] = {
        {256, 0}, {257, ERROR_MESSAGE_EXCEEDS_MAX_SIZE}, {300, ERROR_MESSAGE_EXCEEDS_MAX_SIZE}, {1, 0}};
    std::vector<std::uint32_t> expected;
    std::size_t frames = 0;
    for (const auto& [parts, status] : cases) {
        device.set({{"parts", parts}, {"answer", std::string(parts, 'x')}});
        EXPECT_EQ(ask(connection), status) << parts;
        // 256 zeros, one error for each of the two long answers and a last zero: 259 statuses in
        // all.
        expected.insert(expected.end(), status ? 1 : parts, status);
        // The rest of an answer beyond the bounds would fail the next query too, if it came after it.
        device.await("ack", (frames += parts) - 1);
    }
    EXPECT_EQ(statuses.await(expected.size()), expected);
}

// A visitor that needs data fails without it, and a plain write is no operation of this stack. A
// name that cannot be resolved fails in open, after which a query reports the same code as on a
// closed connection.
TEST_F(BidiStack, TurnsMisuseIntoCodes) {
    Connection connection(module, "bidi", elements({{"Address", device.address()}}));
    ASSERT_EQ(connection.open(), 0u);
    EXPECT_EQ(connection.walk("bidiDataVisitor"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(connection.walk("getNpaModeVisitor"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(connection.write(question()), ERROR_INVALID_FUNCTION);

    for (const char* type : {"bidi", "refiner"}) {
        Connection nowhere(module, type, elements({{"Address", "nowhere.test"}}));
        EXPECT_EQ(nowhere.open(), WSAEADDRNOTAVAIL) << type;
        EXPECT_EQ(ask(nowhere), WSAENOTSOCK) << type;
    }
}

// A refiner sends its request to 9300 and to 9340 each time, wherever the device listens. The
// destination is part of the filter, so the index starts from 0 again for the second address.
TEST_F(BidiStack, ARefinerStackFindsADeviceOnEitherPortOrOnBoth) {
    for (const std::string& address : {device.address(), device.address6()}) {
        Connection connection(module, "refiner", elements({{"Address", address}}));
        ASSERT_EQ(connection.open(), 0u);
        for (std::size_t asked = 0; const int port : {9300, 9340, 0}) {
            device.set({{"bidiPort", port}});
            EXPECT_EQ(ask(connection), 0u) << address << " " << port;
            for (const int either : {9300, 9340})
                device.await(
                    "request",
                    {{"destination", address}, {"port", either}, {"channel", variableManagerChannel}}, asked);
            ++asked;
        }
        // Where both ports answer, the second answer is a copy of the first, and comes up no more.
        EXPECT_THAT(connection.host.received.await(3), testing::Each(answer()));
    }
}

} // namespace
} // namespace pyx::test
