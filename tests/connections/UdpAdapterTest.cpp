/*
 * Drives a UDP adapter over real sockets, between a recording host and a UdpPeer that plays the
 * device. The adapter has to write first: hear() then leaves the sender's address in device.asker,
 * and that is where the peers send their answers. Two tests replace a socket function in ip() to
 * bring about errors that are hard to get on demand.
 */
#include "ip1/connections/socket/Ip1UdpAdapter.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"
#include "tests/support/UdpPeer.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class UdpAdapter : public ComponentTest {
protected:
    UdpAdapter() { link({&host, &adapter}); }

    std::uint32_t write(const char* text) {
        Data data(text);
        adapter.doWrite(data);
        return data.getStatus();
    }

    UdpPeer device{computerAddress};
    RecordingLayer host;
    Ip1UdpAdapter adapter{device.getLocalEndpoint()};
};

TEST_F(UdpAdapter, HearsOnlyTheDeviceAndFollowsItToAnotherPort) {
    UdpPeer stranger("127.0.0.1"), otherPort(computerAddress);
    ASSERT_EQ(adapter.open(), 0u);
    ASSERT_EQ(write("query"), 0u);
    ASSERT_EQ(device.hear(), "query");

    // Comes from another address and is dropped, while otherPort shares the device's address and
    // is heard despite its different port.
    stranger.say(device.asker, "forged");
    otherPort.say(device.asker, "");
    otherPort.say(device.asker, "answer");
    // An empty datagram is a message as well.
    EXPECT_THAT(host.received.await(2), ElementsAre("", "answer"));

    write("next");
    // Later writes go to the port the device last answered from.
    EXPECT_EQ(otherPort.hear(), "next");
}

TEST_F(UdpAdapter, OutlivesOversizedDatagramsAndUnreachablePorts) {
    ASSERT_EQ(adapter.open(), 0u);
    write("query");
    device.hear();

    // From here on only the adapter receives, so the error is sure to reach it rather than the device.
    static decltype(&::recvfrom) real;
    real = std::exchange(ip().recvfrom, [](SOCKET, char*, int, int, sockaddr*, int*) {
        ip().recvfrom = real;
        // Windows reports this from recvfrom when an earlier datagram met a closed port. It
        // concerns that datagram and not the socket, so the adapter must go on receiving.
        WSASetLastError(WSAECONNRESET);
        return SOCKET_ERROR;
    });
    // More than the adapter takes; it is dropped whole, and no cut-off part reaches the host.
    device.say(device.asker, std::string(8193, 'x'));
    device.say(device.asker, "answer");
    EXPECT_THAT(host.received.await(1), ElementsAre("answer"));
}

TEST_F(UdpAdapter, FailsWritesWhileClosedAndOpensAgain) {
    ASSERT_EQ(adapter.open(), 0u);
    ASSERT_EQ(adapter.close(), 0u);
    // A write without a socket reports its failure in the status of the data and does not throw.
    EXPECT_EQ(write("lost"), WSAENOTSOCK);

    ASSERT_EQ(adapter.open(), 0u);
    write("query");
    EXPECT_EQ(device.hear(), "query");
    device.say(device.asker, "answer");
    EXPECT_THAT(host.received.await(1), ElementsAre("answer"));
}

TEST_F(UdpAdapter, LogsWhatItSendsAndThrowsWhenItCannotBind) {
    registry.turnLogOn();
    ASSERT_EQ(adapter.open(), 0u);
    ASSERT_EQ(write("ab"), 0u);
    ASSERT_EQ(device.hear(), "ab");
    ASSERT_EQ(adapter.close(), 0u);
    EXPECT_THAT(registry.log(),
                HasSubstr("Ip1UdpAdapter::doWrite(61 62 ) succedded with bytes written=2\r\n"));

    static decltype(&::bind) realBind;
    realBind = std::exchange(ip().bind, [](SOCKET, const sockaddr*, int) {
        WSASetLastError(WSAEADDRINUSE);
        return SOCKET_ERROR;
    });
    try {
        adapter.open();
        ADD_FAILURE() << "opened";
    } catch (const Win32Exception& failure) {
        EXPECT_EQ(failure.getMessage(), "Socket failure");
        EXPECT_EQ(failure.getCode(), WSAEADDRINUSE);
    }
    EXPECT_FALSE(adapter.isOpen());
    // 10048 is the value of WSAEADDRINUSE.
    EXPECT_THAT(registry.log(), HasSubstr("Socket failure: 10048\r\n"));

    // This hook does not remove itself, so bind would fail until the real one is back. The failed
    // open must leave the adapter fit to be opened again.
    ip().bind = realBind;
    ASSERT_EQ(adapter.open(), 0u);
    write("query");
    EXPECT_EQ(device.hear(), "query");
}

} // namespace
} // namespace pyx::test
