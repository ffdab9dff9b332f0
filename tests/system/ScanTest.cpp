/*
 * Tests the connection that exchanges framed messages with a scanner, the one that listens for the
 * scanner to connect and send lines and blocks, and the visitors that outgoing connections answer.
 * A simulated device plays the scanner, and the units that reach the host are compared, in order,
 * with what was sent. Data arrives in the host's inbox, while states and addresses are asked for
 * by walking visitors. The listening kind needs an order: open, name the address to listen on, ask
 * for the port, then let the scanner connect.
 */
#include "tests/system/SystemTest.h"

#include "framework/variables/VariableAccess.h"

#include <chrono>
#include <thread>

namespace pyx::test {
namespace {

using testing::HasSubstr;

// The computer's IPv4 address as the visitors write it, a single decimal number with the first
// octet in the highest byte.
constexpr char computerAddressAsNumber[] = "3325256705";

std::string addressOf(const SimulatedDevice& device) {
    return elements({{"Address", device.address()}});
}

// The data starts with a text of its own, so that a visitor that succeeds without answering can be
// told from one that answers.
std::string answerOf(Connection& connection, const char* visitorName) {
    Data data("what was there before");
    EXPECT_EQ(connection.walk(visitorName, &data), 0u);
    return std::string(data.text());
}

std::string ipInfo(const std::string& number, std::int64_t port, const std::string& address) {
    return elements({{"IpAddress", number}, {"PortNumber", std::to_string(port)}, {"Address", address}});
}

using ScanBidi = SystemTest;

TEST_F(ScanBidi, ExchangesMessagesHoweverTheNetworkSplitsOrJoinsThem) {
    const SimulatedDevice scanner{{"messageReplies", 2}};
    for (const std::string& address : {scanner.address(), scanner.address6()}) {
        Connection connection(module, "scanBidi", elements({{"Address", address}}));
        EXPECT_EQ(connection.top.getName(), "tcpZhkScanBidi");
        ASSERT_EQ(connection.open(), 0u);

        std::vector<std::string> expected;
        // Each pair is a message size and the chunk in which the scanner sends its replies; at 1,
        // even the length in front of a message comes byte by byte.
        for (const auto& [size, chunk] : {std::pair{7, 0}, {9, 1}, {20'000, 0}, {20'001, 4093}}) {
            scanner.set({{"messageChunk", chunk}});
            const std::string message = pattern(size);
            Data request(message);
            ASSERT_EQ(connection.walk("bidiDataVisitor", &request), 0u);
            EXPECT_EQ(request.getBytesWritten(), message.size());
            // The scanner answers each message twice and the inbox keeps the earlier ones, so 2,
            // 4, 6 and then 8 messages are expected.
            expected.insert(expected.end(), 2, message);
            ASSERT_EQ(connection.host.received.await(expected.size()), expected);
        }
    }
    EXPECT_EQ(scanner.count("violation"), 0u);
}

TEST_F(ScanBidi, LeavesMessagesWholeThatLookLikePrinterPackets) {
    const SimulatedDevice scanner;
    Connection connection(module, "scanBidi", addressOf(scanner));
    ASSERT_EQ(connection.open(), 0u);

    // Read as a printer packet, the first would promise 0x0100 = 256 bytes but has 9, and the
    // second would end after three bytes, before "and more". Here both are plain text.
    const std::vector messages{hex("A5 01 00") + "too short", hex("A5 00 03 50 01 02") + "and more",
                               std::string("<status/>")};
    for (const std::string& message : messages)
        ASSERT_EQ(connection.write(message), 0u);
    EXPECT_EQ(connection.host.received.await(messages.size()), messages);
}

// A host that pairs answers with its requests would be one off from the empty one on.
TEST_F(ScanBidi, HandsUpAnEmptyMessageInItsPlace) {
    const SimulatedDevice scanner;
    Connection connection(module, "scanBidi", addressOf(scanner));
    Inbox<std::uint32_t> statuses;
    connection.host.onReceive = [&](Data& message) { statuses.add(message.getStatus()); };
    ASSERT_EQ(connection.open(), 0u);
    ASSERT_EQ(connection.write("<status/>"), 0u); // so that the scanner has the connection in hand
    connection.host.received.await(1);

    // Each message is a length of four bytes, high byte first, and its text, 18 bytes in all.
    // Chunks of 4 break inside the empty message's length; chunks of 7 break right after "abc" and
    // then inside the last length.
    const std::string stream = hex("00000003") + "abc" + hex("00000000") + hex("00000003") + "xyz";
    std::vector<std::string> expected{"<status/>"};
    for (const int chunk : {0, 1, 4, 7}) {
        scanner.run("send", {{"data", stream}, {"on", "5000"}, {"chunk", chunk}, {"pauseMs", chunk ? 1 : 0}});
        expected.insert(expected.end(), {"abc", "", "xyz"});
        // Waits for the last message of the round and not for a total, so that a swallowed empty
        // message shows as a wrong list and not as a timeout.
        const auto received = connection.host.received.awaitUntil([&](const std::vector<std::string>& all) {
            return std::ranges::count(all, "xyz") == std::ranges::count(expected, "xyz");
        });
        EXPECT_EQ(received, expected) << "in chunks of " << chunk;
    }
    // Status 0 tells a message that is really empty from one that was skipped, which is empty too
    // but carries an error.
    EXPECT_THAT(statuses.await(expected.size()), testing::Each(0u));
}

TEST_F(ScanBidi, SkipsAMessageLongerThanAnyRealOneForAFailureAndPassesTheNext) {
    const SimulatedDevice scanner;
    Connection connection(module, "scanBidi", addressOf(scanner));
    Inbox<std::uint32_t> statuses;
    connection.host.onReceive = [&](Data& message) { statuses.add(message.getStatus()); };
    ASSERT_EQ(connection.open(), 0u);

    // 1,048,576 bytes still pass. One more byte gives an empty message with an error in its place,
    // and the text is skipped to its end, so that the next message is found.
    const std::string longest = pattern(1 << 20);
    for (const std::string& message : {longest, longest + "x", std::string("<status/>")})
        ASSERT_EQ(connection.write(message), 0u);
    EXPECT_EQ(connection.host.received.await(3), (std::vector<std::string>{longest, "", "<status/>"}));
    EXPECT_EQ(statuses.await(3), (std::vector<std::uint32_t>{0, ERROR_MESSAGE_EXCEEDS_MAX_SIZE, 0}));
}

// Only a print connection waits at its close for the device to hang up, because only there would a reset
// lose the end of a job.
TEST_F(ScanBidi, ClosesAtOnceThoughTheScannerKeepsItsSideOpen) {
    const SimulatedDevice scanner{{"ending", "never"}};
    Connection connection(module, "scanBidi", addressOf(scanner));
    ASSERT_EQ(connection.open(), 0u);
    ASSERT_EQ(connection.write("<status/>"), 0u);
    connection.host.received.await(1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.close(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

class ScanData : public SystemTest {
protected:
    void SetUp() override {
        // The base has to be set up first, as the connection needs the module; that is why the
        // connection is an optional filled in here.
        SystemTest::SetUp();
        connection.emplace(module, "scanData", addressOf(scanner));
    }

    std::uint32_t listenOn(const std::string& address) {
        return connection->walk("setIpInfoVisitor", elements({{"IpAddress", address}}));
    }

    void openAndListen() {
        ASSERT_EQ(connection->open(), 0u);
        // Listening can be asked for once the connection is open; before that the visitor returns
        // ERROR_INVALID_HANDLE.
        ASSERT_EQ(listenOn(computerAddressAsNumber), 0u);
    }

    std::uint32_t port() {
        // If the answer holds no port number, value() throws and so fails the test.
        return findLong(answerOf(*connection, "getIpInfoVisitor"), vars::portNumber).value();
    }
    std::string status() { return answerOf(*connection, "getTcpConnectedStatus"); }

    /// A host has no event for this either.
    std::string statusOtherThan(const std::string& old) {
        // Polls until the status changes or patience runs out. In the latter case the old status
        // is returned, so the caller's comparison fails and nothing hangs.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (status() == old && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return status();
    }

    void connectAndSend(const std::string& line) {
        // The inbox still holds what earlier connections sent, so the new line is looked for right
        // behind that.
        const std::size_t before = connection->host.received.all().size();
        scanner.run("connect", {{"port", port()}});
        scanner.run("send", {{"data", line}});
        EXPECT_EQ(connection->host.received.await(before + 1).at(before), line);
    }

    const std::string idle = elements({{"Listening", "0"}, {"Connected", "0"}});
    const std::string listening = elements({{"Listening", "1"}, {"Connected", "0"}});
    // While the scanner is connected, the connection does not count as listening.
    const std::string serving = elements({{"Listening", "0"}, {"Connected", "1"}});

    // Declared before the connection and therefore destroyed after it.
    const SimulatedDevice scanner;
    std::optional<Connection> connection;
};

TEST_F(ScanData, HandsUpLinesAndBlocksByteForByte) {
    constexpr std::size_t blocks = 8, blockSize = 65'536, header = 18;
    EXPECT_EQ(connection->top.getName(), "tcpZhkDataBidi");
    openAndListen();
    scanner.run("connect", {{"port", port()}});
    const auto sent = scanner.run("scan", {{"blocks", blocks}, {"blockSize", blockSize}, {"chunk", 3000}});

    std::vector<std::size_t> sizes, expectedSizes{header};
    // A block gives two units, an empty one for its line of 18 bytes and then line and data
    // together, 18 + 65,536 = 65,554 bytes. With one line before and one after them, 8 blocks make
    // 18 units.
    for (std::size_t i = 0; i < blocks; ++i)
        expectedSizes.insert(expectedSizes.end(), {0, header + blockSize});
    expectedSizes.push_back(header);

    std::uint32_t crc = 0;
    for (const std::string& unit : connection->host.received.await(expectedSizes.size())) {
        sizes.push_back(unit.size());
        // The CRC is carried from unit to unit and so covers the whole stream, as the scanner's
        // does; a byte lost between two units would change it.
        crc = crc32(unit, crc);
    }
    EXPECT_EQ(sizes, expectedSizes);
    EXPECT_EQ(crc, sent.number("crc"));
}

TEST_F(ScanData, ListensWhereTheHostSaysByTheTimeTheVisitorReturns) {
    EXPECT_EQ(listenOn(computerAddressAsNumber), ERROR_INVALID_HANDLE);
    ASSERT_EQ(connection->open(), 0u);
    for (const char* visitor : {"setIpInfoVisitor", "getIpInfoVisitor", "getTcpConnectedStatus"})
        EXPECT_EQ(connection->walk(visitor), ERROR_INVALID_PARAMETER) << visitor;
    EXPECT_EQ(connection->walk("setIpInfoVisitor", "no address"), ERROR_NOT_FOUND);
    EXPECT_EQ(listenOn("3405803777"), WSAEADDRNOTAVAIL); // 203.0.113.1
    // None of the failed attempts may leave a listener behind.
    EXPECT_EQ(status(), idle);

    ASSERT_EQ(listenOn(computerAddressAsNumber), 0u);
    const std::uint32_t chosen = port();
    EXPECT_NE(chosen, 0u);
    EXPECT_EQ(status(), listening);

    // An address of 0 succeeds and changes nothing: address and port stay as they were, and the
    // line sent below still arrives.
    EXPECT_EQ(listenOn("0"), 0u);
    EXPECT_EQ(answerOf(*connection, "getIpInfoVisitor"),
              ipInfo(computerAddressAsNumber, chosen, computerAddress));
    connectAndSend("LINFO=1\n");
}

TEST_F(ScanData, RefusesAnAddressThatIsNoNumberAndListensNowhereThen) {
    ASSERT_EQ(connection->open(), 0u);
    // The whole text has to be a decimal number. A lenient conversion would read 12abc as 12, skip
    // the blank or accept the 0x.
    for (const char* address : {"-1", "12abc", " 3232235786", "0x7F000001"})
        EXPECT_EQ(listenOn(address), ERROR_INVALID_DATA) << address;
    EXPECT_EQ(status(), idle);

    ASSERT_EQ(listenOn(computerAddressAsNumber), 0u);
    EXPECT_EQ(status(), listening);
}

TEST_F(ScanData, ServesOnlyTheScannerAndWritesOnlyWhileItIsConnected) {
    const SimulatedDevice stranger;
    openAndListen();
    // The second round shows that the scanner's hang-up leads back to the starting state. The
    // round also selects the records, which count from 0.
    for (std::size_t round = 0; round < 2; ++round) {
        stranger.run("connect", {{"port", port()}});
        EXPECT_EQ(stranger.await("hungUp", round).text("data"), "");
        EXPECT_EQ(status(), listening);
        EXPECT_EQ(connection->write("to nobody"), WSAENOTCONN);

        connectAndSend("LINFO=1\n");
        EXPECT_EQ(status(), serving);
        EXPECT_EQ(connection->write("go on"), 0u);
        EXPECT_EQ(scanner.await("received", round).text("data"), "go on");

        scanner.run("hangUp");
        // The hang-up is noticed a little later, so the status is polled.
        EXPECT_EQ(statusOtherThan(serving), listening);
    }
}

TEST_F(ScanData, BeginsEachOfTheScannersConnectionsAfresh) {
    openAndListen();
    // The first connection breaks off after 10 bytes of a longer block: its line is announced by
    // the empty unit, but the block is not handed up. The second leaves "LINF" unfinished, which
    // must not end up in front of "LINFO=3".
    for (const std::string bytes : {"LINFO=1\nBLOCK=000100     \n0123456789", "LINFO=2\nLINF", "LINFO=3\n"}) {
        scanner.run("connect", {{"port", port()}});
        scanner.run("send", {{"data", bytes}});
        scanner.run("hangUp");
    }
    EXPECT_EQ(connection->host.received.await(4),
              (std::vector<std::string>{"LINFO=1\n", "", "LINFO=2\n", "LINFO=3\n"}));
}

TEST_F(ScanData, StopsAtAResetAndServesAgainAfterAReopen) {
    openAndListen();
    connectAndSend("first\n");
    scanner.run("hangUp", {{"reset", true}});
    // Unlike an orderly hang-up, a reset ends the listening too, so the host has to close, open
    // and name the address again.
    EXPECT_EQ(statusOtherThan(serving), idle);
    EXPECT_EQ(connection->write("lost"), 63u);

    ASSERT_EQ(connection->close(), 0u);
    openAndListen();
    connectAndSend("second\n");
    EXPECT_EQ(connection->close(), 0u);
    // Record 0 is the reset; record 1 is the orderly end that the host's close gives the scanner.
    EXPECT_EQ(scanner.await("hungUp", 1).text("end"), "fin");
    EXPECT_EQ(status(), idle);
}

using ScanConnections = SystemTest;

TEST_F(ScanConnections, LogWhatIsMadeAndTakenDown) {
    registry.turnLogOn();
    restart();
    // The unnamed connection is gone at the end of its statement, so each round logs a make and an
    // unmake.
    for (const char* type : {"scanBidi", "scanData"})
        Connection(module, type, elements({{"Address", "scanner.test"}}));

    // The two factories write doUnmake and doUnMake, and HasSubstr minds the case.
    for (const char* line : {"Ip1TcpZhkScanBidiConnectionFactory::doMake() address=198.51.100.204",
                             "Ip1TcpZhkScanBidiConnectionFactory::doUnmake()",
                             "Ip1TcpZhkScanDataConnectionFactory::doMake() address=198.51.100.204",
                             "Ip1TcpZhkScanDataConnectionFactory::doUnMake()"})
        EXPECT_THAT(registry.log(), HasSubstr(line));
}

/// The stacks that end in an outgoing TCP connection.
class ConnectionVisitors : public SystemTest, public testing::WithParamInterface<const char*> {
protected:
    Connection connectionTo(const std::string& address) {
        // The braces build the result in the caller's place, so Connection need be neither copied
        // nor moved.
        return {module, GetParam(), elements({{"Address", address}, {"Handle", "1"}})};
    }
};

TEST_P(ConnectionVisitors, DescribeAnOutgoingConnection) {
    const SimulatedDevice device;
    Connection connection = connectionTo(device.address());
    // Before the open there is no local end to describe: the address is all ones, 2^32 - 1 =
    // 4294967295, and the port is 0.
    EXPECT_EQ(answerOf(connection, "getIpInfoVisitor"), ipInfo("4294967295", 0, "255.255.255.255"));

    ASSERT_EQ(connection.open(), 0u);
    // The port is the local one, checked against the port from which the device saw the connection
    // come.
    EXPECT_EQ(
        answerOf(connection, "getIpInfoVisitor"),
        ipInfo(computerAddressAsNumber, device.await("connection").number("senderPort"), computerAddress));
    EXPECT_EQ(connection.walk("getIpInfoVisitor"), ERROR_INVALID_PARAMETER);
    // This stack does not answer the question but lets the walk succeed, so the text that answerOf
    // put in is still there.
    EXPECT_EQ(answerOf(connection, "getTcpConnectedStatus"), "what was there before");
    EXPECT_EQ(connection.walk("verifyConnection"), 0u);
}

TEST_P(ConnectionVisitors, ReportADeviceThatCannotBePinged) {
    Connection connection = connectionTo("203.0.113.1"); // no route leads there
    EXPECT_EQ(connection.walk("verifyConnection"), ERROR_DEVICE_NOT_CONNECTED);
}

// The type scanData is left out because it waits for the scanner to connect.
INSTANTIATE_TEST_SUITE_P(Tcp, ConnectionVisitors, testing::Values("print", "scanBidi"));

} // namespace
} // namespace pyx::test
