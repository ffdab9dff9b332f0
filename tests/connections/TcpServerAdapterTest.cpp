/*
 * Runs a TCP listener on the loopback address against real client sockets and checks the order of
 * what it hands up. The fixture links a recording host above the adapter; listen() must come
 * before connectAndSay(), which asks the adapter for its address and port. What a client says
 * reaches the host from the adapter's own thread, so tests await a number of entries before they
 * compare.
 */
#include "ip1/connections/socket/Ip1TcpServerAdapter.h"

#include "ip1/connections/socket/StreamConsumer.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;

constexpr char endOfStream[] = "(end of stream)";

/// Marks among what came up where each connection ended.
struct StreamHost : RecordingLayer, StreamConsumer {
    void endOfStream() override { received.add(pyx::test::endOfStream); }
};

class TcpServerAdapter : public ComponentTest {
protected:
    TcpServerAdapter() { link({&host, &*adapter}); }

    void listen() {
        ASSERT_EQ(adapter->open(), 0u);
        adapter->setLocalAddress(INADDR_LOOPBACK);
        adapter->startThread();
    }

    void connectAndSay(TcpSocket& socket, const char* text) {
        socket.connect(SocketAddress(adapter->getLocalAddress(), adapter->getPort()));
        Data data(text);
        socket.send(data);
    }

    StreamHost host;
    // Optional, so that a test can destroy the adapter while the host and the clients live on.
    std::optional<Ip1TcpServerAdapter> adapter{std::in_place, resolveSocketAddress("127.0.0.1", 0), 0};
    TcpSocket first, second;
};

TEST_F(TcpServerAdapter, ServesOneConnectionAtATimeHoweverOftenItIsStarted) {
    listen();
    connectAndSay(first, "one");
    host.received.await(1);
    adapter->startThread();
    connectAndSay(second, "two");

    Data answer("for the first");
    adapter->doWrite(answer);
    EXPECT_EQ(first.receive().value().text(), "for the first");
    // "two" has been sent by now, but stays below until the first connection ends.
    EXPECT_THAT(host.received.all(), ElementsAre("one"));

    first.close();
    EXPECT_THAT(host.received.await(3), ElementsAre("one", endOfStream, "two"));

    adapter.reset();
    // Destroying the adapter ends the second connection too: the client receives nothing more, and
    // the host has the last end mark once reset() returns.
    EXPECT_FALSE(second.receive());
    EXPECT_THAT(host.received.all(), ElementsAre("one", endOfStream, "two", endOfStream));
}

TEST_F(TcpServerAdapter, OutlivesARequestThatWasWithdrawn) {
    static decltype(&::accept) real;
    real = std::exchange(ip().accept, [](SOCKET, sockaddr*, int*) {
        // Puts the real function back before failing, so one accept fails and the next takes the
        // client.
        ip().accept = real;
        WSASetLastError(WSAECONNRESET);
        return INVALID_SOCKET;
    });
    listen();
    connectAndSay(first, "one");
    EXPECT_THAT(host.received.await(1), ElementsAre("one"));
}

} // namespace
} // namespace pyx::test
