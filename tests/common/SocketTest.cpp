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
        socket.bind(SocketAddress(std::uint32_t{INADDR_LOOPBACK}, 0));
        return socket.getLocalEndpoint();
    }

    /// Closes the socket under a call that is blocked on it, and gives that call's result.
    template <class Call>
    static auto closeUnder(Socket& socket, Call call) {
        auto blocked = std::async(std::launch::async, call);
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
    Data block(1 << 20, 'x');
    closeUnder(sender, [&] {
        while (block.getStatus() == 0)
            sender.send(block);
    });
    EXPECT_EQ(block.getStatus(), WSAENOTSOCK);
    EXPECT_EQ(block.getBytesWritten(), 0u);

    EXPECT_FALSE(closeUnder(listener, [&] { return listener.accept(peer, accepted); }));
}

} // namespace
} // namespace pyx::test
