#include "ip1/discovery/discoverers/Ip19200DiscoveryAdapter.h"
#include "ip1/discovery/discoverers/Ip1SlpDiscoveryAdapter.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"
#include "tests/support/UdpPeer.h"

namespace pyx::test {
namespace {

/// Counts the replies that come up, and holds the receiver at the first until it is let go.
struct BusyDiscoverer : Adapter {
    using Adapter::doAccept;
    void doAccept(Visitor&) override {
        replies.add(true);
        letGo.await(1);
    }

    Inbox<bool> replies, letGo;
};

template <class DiscoveryAdapter>
struct Reachable : DiscoveryAdapter {
    using DiscoveryAdapter::DiscoveryAdapter;
    SocketAddress address() { return resolveSocketAddress(computerAddress, this->socket_.getLocalPort()); }
};

class ListeningAdapters : public ComponentTest {
protected:
    UdpPeer device{computerAddress};
    BusyDiscoverer discoverer;
};

TEST_F(ListeningAdapters, KeepABurstThatComesWhileTheReceiverIsBusy) {
    constexpr std::size_t burst = 400; // more than a socket holds unasked, and no more than any system grants
    Reachable<Ip19200DiscoveryAdapter> adapter(device.getLocalEndpoint());
    link({&discoverer, &adapter});
    ASSERT_EQ(adapter.open(), 0u);

    for (std::size_t reply = 0; reply < burst; ++reply)
        device.say(adapter.address(), hex("FF FE"));
    discoverer.letGo.add(true);
    discoverer.replies.await(burst);
}

TEST_F(ListeningAdapters, DeliverTheSlpRepliesCollectedBeforeASocketFailure) {
    static decltype(&::recvfrom) real;
    real = std::exchange(ip().recvfrom,
                         [](SOCKET s, char* buffer, int size, int flags, sockaddr* from, int* fromSize) {
                             ip().recvfrom = [](SOCKET, char*, int, int, sockaddr*, int*) {
                                 return WSASetLastError(WSAENETDOWN), SOCKET_ERROR;
                             };
                             return real(s, buffer, size, flags, from, fromSize);
                         });
    Reachable<Ip1SlpDiscoveryAdapter> adapter("");
    link({&discoverer, &adapter});
    discoverer.letGo.add(true);
    ASSERT_EQ(adapter.open(), 0u);

    device.say(adapter.address(), "reply");
    discoverer.replies.await(1);
}

} // namespace
} // namespace pyx::test
