/*
 * Runs real sockets through their failures: calls cut short by a close on another thread, use
 * after a close, refused or unanswered connects, datagrams of the wrong size. The fixture's
 * helpers bind and read back the endpoint, turn a throw into its code, and close a socket under a
 * blocked call. The tests keep two outcomes apart: a closed socket answers with an empty result, a
 * status or SOCKET_ERROR, while an open one that fails throws a WinSockException.
 */
#include "export/common/network/Socket.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/TestBed.h"

#include <future>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;

class Sockets : public ComponentTest {
protected:
    /// Binds to a free port of the loopback address.
    static SocketAddress bindLocally(Socket& socket) {
        // Port 0 leaves the choice to the system, so the endpoint can be read back only after the
        // bind.
        socket.bind(SocketAddress(std::uint32_t{INADDR_LOOPBACK}, 0));
        return socket.getLocalEndpoint();
    }

    /// The code of the WinSockException that the call throws.
    template <class Call>
    static std::uint32_t errorOf(Call call) {
        try {
            call();
        } catch (const WinSockException& error) {
            EXPECT_EQ(error.getMessage(), "Socket");
            return error.getCode();
        }
        // Zero stands for a call that threw nothing; an exception of another type passes on to the
        // test.
        return 0;
    }

    /// Closes the socket under a call that is blocked on it, and gives that call's result.
    template <class Call>
    static auto closeUnder(Socket& socket, Call call) {
        auto blocked = std::async(std::launch::async, call);
        // The timeout shows that the call is still waiting; had it returned by itself, the close
        // would prove nothing.
        EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
        socket.close();
        return blocked.get();
    }
};

TEST_F(Sockets, CloseEndsEveryKindOfBlockedCallQuietly) {
    SocketAddress peer;
    UdpSocket udp(peer);
    bindLocally(udp);
    EXPECT_FALSE(closeUnder(udp, [&] { return udp.receiveFrom(peer); }));

    TcpSocket listener, sender, receiver, accepted;
    const SocketAddress address = bindLocally(listener);
    listener.listen(1);

    receiver.connect(address);
    ASSERT_TRUE(listener.accept(peer, accepted));
    EXPECT_FALSE(closeUnder(receiver, [&] { return receiver.receive(); }));

    sender.connect(address);
    ASSERT_TRUE(listener.accept(peer, accepted));
    // The peer reads nothing, so repeated sends of 1 MiB fill the buffers until one blocks. The
    // loop ends once the close has given the block a status.
    Data block(1 << 20, 'x');
    closeUnder(sender, [&] {
        while (block.getStatus() == 0)
            sender.send(block);
    });
    EXPECT_EQ(block.getStatus(), WSAENOTSOCK);
    EXPECT_EQ(block.getBytesWritten(), 0u);

    EXPECT_FALSE(closeUnder(listener, [&] { return listener.accept(peer, accepted); }));
}

TEST_F(Sockets, CloseEndsAConnectThatGetsNoAnswer) {
    TcpSocket listener, queued[2], late;
    const SocketAddress address = bindLocally(listener);
    listener.listen(1);
    for (TcpSocket& client : queued)
        client.connect(address); // the test bed ignores clients once the queue is over its limit

    // Static, because a lambda that becomes a plain function pointer can capture nothing.
    static std::promise<void> connecting;
    // Hooked in only after the queued clients have connected, since a second set_value on one
    // promise throws.
    ip().connect = [](SOCKET handle, const sockaddr* peer, int size) {
        connecting.set_value();
        return ::connect(handle, peer, size);
    };
    connecting = {};
    auto begun = connecting.get_future();
    auto blocked = std::async(std::launch::async, [&] { return late.connect(address); });
    // The signal comes just before the real connect, so the close may land on either side of it;
    // both must end in SOCKET_ERROR.
    begun.wait();
    late.close();
    EXPECT_EQ(blocked.get(), SOCKET_ERROR);
}

TEST_F(Sockets, AClosedSocketSendsNothingAndSaysSo) {
    UdpSocket socket{SocketAddress()};
    SocketAddress address = bindLocally(socket);
    socket.close();

    Data sent("abc"), sentTo("abc");
    // Starts from a wrong count, so that the zero below shows the send resetting it.
    sent.setBytesWritten(3);
    socket.send(sent);
    socket.sendTo(address, sentTo);
    for (const Data* data : {&sent, &sentTo}) {
        EXPECT_EQ(data->getStatus(), WSAENOTSOCK);
        EXPECT_EQ(data->getBytesWritten(), 0u);
    }
    EXPECT_FALSE(socket.receiveFrom(address));
    EXPECT_EQ(socket.connect(resolveSocketAddress("", 9100)), SOCKET_ERROR);
    EXPECT_EQ(socket.getHandle(), INVALID_SOCKET);
}

TEST_F(Sockets, DatagramsKeepTheirBoundsAndNameTheirSender) {
    for (const char* host : {computerAddress, computerAddress6}) {
        SCOPED_TRACE(host);
        const SocketAddress local = resolveSocketAddress(host, 0);
        UdpSocket sender(local), receiver(local);
        sender.bind(local);
        receiver.bind(local);
        EXPECT_EQ(receiver.getLocalAddress(), host);
        EXPECT_EQ(receiver.getLocalIpv4(), local.getIpv4Address());

        SocketAddress from;
        const auto pass = [&](std::size_t size) {
            Data datagram(size, 'x');
            sender.sendTo(receiver.getLocalEndpoint(), datagram);
            EXPECT_EQ(datagram.getBytesWritten(), size);
            return receiver.receiveFrom(from).value().getLength();
        };
        // An empty datagram is a result of length 0, not the missing result that a closed socket
        // gives.
        EXPECT_EQ(pass(0), 0u);
        // One byte more than a receive takes. The rest of that datagram is dropped, so the next
        // pass gets its own 8192 bytes.
        EXPECT_EQ(errorOf([&] { pass(8193); }), WSAEMSGSIZE);
        EXPECT_EQ(pass(8192), 8192u);
        EXPECT_EQ(from, resolveSocketAddress(host, sender.getLocalPort()));
    }
}

TEST_F(Sockets, ConnectingAgainEndsTheFirstConnectionAndMayChangeTheFamily) {
    TcpSocket client, first, second;
    for (const auto& [host, accepted] :
         {std::pair(&computerAddress[0], &first), {computerAddress6, &second}}) {
        const SocketAddress local = resolveSocketAddress(host, 0);
        TcpSocket listener(local);
        listener.bind(local);
        listener.listen(1);
        client.connect(listener.getLocalEndpoint());

        SocketAddress peer;
        ASSERT_TRUE(listener.accept(peer, *accepted));
        EXPECT_EQ(peer, client.getLocalEndpoint());
        EXPECT_EQ(accepted->getFamily(), local.getFamily());
        Data greeting(std::string_view{host});
        client.send(greeting);
        EXPECT_EQ(accepted->receive().value().text(), host);
    }
    // The client's second connect has ended the first connection, which its other end sees as an
    // empty result, not as an exception.
    EXPECT_FALSE(first.receive());
}

TEST_F(Sockets, FailuresOfAnOpenSocketThrowTheirCode) {
    TcpSocket notListening, client;
    const SocketAddress address = bindLocally(notListening);
    EXPECT_EQ(errorOf([&] { client.connect(address); }), WSAECONNREFUSED);

    UdpSocket udp{SocketAddress()};
    bindLocally(udp);
    // Without this the receive would wait for ever, as nobody sends to this port.
    udp.setNonBlocking(true);
    EXPECT_EQ(errorOf([&] { udp.receive(); }), WSAEWOULDBLOCK);

    Data datagram("x");
    const auto broadcast = [&] { udp.sendTo(resolveSocketAddress("127.255.255.255", 9), datagram); };
    EXPECT_EQ(errorOf(broadcast), WSAEACCES);
    udp.setBroadcast(true);
    EXPECT_EQ(errorOf(broadcast), 0u);
}

TEST_F(Sockets, AMistypedNameNeverReachesThisComputer) {
    TcpSocket listener, client;
    // A real listener makes the check strict: if the unresolved name became an address of this
    // computer, the connect would succeed.
    listener.bind(SocketAddress());
    listener.listen(1);
    const SocketAddress nowhere =
        resolveSocketAddress(NameCache::getInstance().resolve("mistyped.test"), listener.getLocalPort());

    EXPECT_EQ(errorOf([&] { client.connect(nowhere); }), WSAEADDRNOTAVAIL);
    UdpSocket udp{SocketAddress()};
    Data datagram("x");
    EXPECT_EQ(errorOf([&] { udp.connect(nowhere); }), WSAEADDRNOTAVAIL);
    EXPECT_EQ(errorOf([&] { udp.sendTo(nowhere, datagram); }), WSAEADDRNOTAVAIL);
}

} // namespace
} // namespace pyx::test
