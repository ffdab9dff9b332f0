/*
 * Follows job notices from a device's datagram to the connection that registered the job id. A
 * datagram passes a listening adapter, the mux, the protocol and the top layer of AlertStack, and
 * comes out as a Notification at a recording layer, while an answer goes back to the sender.
 * OneStackFactory makes the managers use the fixture's own layers and counts how many are in use.
 * Jobs are registered through the singleton's doOpen(), which also opens the listeners, and
 * notices arrive on other threads, so tests await them by count.
 */
#include "export/common/log/BasicLogger.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/teoj/Ip1TeojAdapter.h"
#include "ip1/connections/teoj/Ip1TeojMux.h"
#include "ip1/connections/teoj/Ip1TeojProtocol.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"
#include "ip1/connections/teoj/TeojVisitors.h"
#include "ip1/entry/factories/StackBuilder.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/Module.h"
#include "tests/support/UdpPeer.h"

#include <chrono>
#include <future>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr std::uint32_t queueCapacity = 4;

// Both listeners share one mux. link() joins a single chain, so the branches below the mux are
// joined by hand, in both directions.
struct AlertStack {
    AlertStack() {
        link({&top, &protocol, &mux});
        for (Ip1TeojAdapter* listener : {&loopback, &cable}) {
            listener->setSide(Connectable::sideA, &mux);
            mux.addChild(listener);
        }
    }

    Guarded<Ip19400JobHeaderProtocol> top{""};
    Ip1TeojProtocol protocol;
    Ip1TeojMux mux;
    Ip1TeojAdapter loopback{"127.0.0.1"};
    // A queue of four, small enough for a test to fill.
    Ip1TeojAdapter cable{{computerAddress}, queueCapacity};
};

/// Hands out the same layer each time, and counts.
struct OneStackFactory : ConnectionFactory {
    // The manager is given a plain pointer to this factory, so the factory must stay until the
    // manager is destroyed.
    OneStackFactory(const char* name, Connectable& layer) : top(layer) {
        top.setName(name);
        Ip1ConnectionFactoryManager::getInstance().registerFactory(name, this);
    }

    Connectable* doMake(Connectable* upper, const std::string&, const std::string&) override {
        ++alive;
        top.setSide(Connectable::sideA, upper);
        return &top;
    }
    // Deletes nothing, as the layer belongs to the fixture.
    void doUnMake(Connectable*) override { --alive; }

    Connectable& top;
    std::atomic<int> alive = 0;
};

class Teoj : public ComponentTest {
protected:
    // Runs before the members go, so the singletons are gone before the factories and layers they
    // were given.
    ~Teoj() override {
        Ip1TeojSingleton::destroyInstance();
        Ip1ConnectionManager::destroyInstance();
        Ip1ConnectionFactoryManager::destroyInstance();
    }

    void send(const std::string& datagram) {
        device.say(resolveSocketAddress(computerAddress, alert.cable.getPort()), datagram);
    }

    std::vector<std::string> awaitNotices(std::size_t count) const {
        std::vector<std::string> payloads;
        for (const Notification& notice : bidi.notifications.await(count))
            payloads.emplace_back(notice.getPayload().text());
        return payloads;
    }

    const std::string printer = elements({{"Address", "198.51.100.2"}});
    UdpPeer device{computerAddress};
    RecordingLayer bidi;
    AlertStack alert;
    OneStackFactory bidiStacks{names::npaNtBidi, bidi};
    OneStackFactory alertStacks{names::teojAlertConnection, alert.top};
    // Declared after both factories, so that these are registered by the time the singleton is
    // fetched.
    Ip1TeojSingleton& teoj = Ip1TeojSingleton::getInstance();
};

TEST_F(Teoj, AnswersEveryWholeDatagramOnceAndInOrder) {
    teoj.doOpen(&bidi, 0x012A, printer);
    // With job 0 registered, a malformed datagram that was let through with zeros for its id would
    // show up as a notice.
    teoj.doOpen(&bidi, 0, printer);

    send("");
    // One byte short of a header, which has five: 07, a two-byte number that the answer repeats,
    // and the job id, high byte first.
    send(hex("07 EEEE 00"));
    send(hex("07 EEEE 0000") + std::string(9000, 'x'));
    // Answered like any other, but without a notice.
    send(hex("07 1234 0999")); // nobody's job
    send(hex("07 5678 012A") + "more");

    // The first answer heard is for 1234, so none of the three datagrams before it got one.
    EXPECT_EQ(device.hear(), hex("1234"));
    EXPECT_EQ(device.hear(), hex("5678"));
    EXPECT_EQ(device.asker.getPort(), alert.cable.getPort());
    // The notice carries the id low byte first: 0x012A becomes 2A 01.
    EXPECT_THAT(awaitNotices(1), ElementsAre(hex("2A01")));
}

TEST_F(Teoj, OutlivesAFullQueueAndAHostThatThrows) {
    // The receiver has dealt with a datagram once it asks for the next.
    static Inbox<SOCKET>* receives;
    static decltype(&::recvfrom) real;
    Inbox<SOCKET> calls;
    receives = &calls;
    real = std::exchange(ip().recvfrom,
                         [](SOCKET handle, char* to, int size, int flags, sockaddr* from, int* n) {
                             receives->add(handle);
                             return real(handle, to, size, flags, from, n);
                         });
    std::promise<void> proceed;
    // The future is shared because a std::function needs a callable that can be copied.
    bidi.onNotification = [released = proceed.get_future().share()](Notification&) {
        // Holds up the delivery of notices while the queue fills. The wait has a limit, so a
        // failing test still ends.
        released.wait_for(patience);
        throw std::runtime_error("a host's own trouble");
    };
    teoj.doOpen(&bidi, 1, printer);
    teoj.doOpen(&bidi, 2, printer);

    send(hex("07 0000 0001"));
    awaitNotices(1);
    const std::size_t listeners = 2, flood = queueCapacity + 3;
    for (std::size_t sent = 0; sent < flood; ++sent)
        send(hex("07 0000 0001"));
    // Each listener asks once at the start, and once more after every datagram it has dealt with:
    // 2 + 1 + 7 = 10 calls. By then the whole flood has been queued or dropped.
    calls.await(listeners + 1 + flood);
    proceed.set_value();
    // One notice was in delivery and four waited in the queue; the other three of the seven are
    // gone.
    awaitNotices(1 + queueCapacity);

    // Delivery still works after five notices whose host threw.
    send(hex("07 0000 0002"));
    EXPECT_EQ(awaitNotices(2 + queueCapacity).back(), hex("0200"));
    // Closes while calls, which the hook writes to, still exists.
    teoj.doClose(Ip1TeojSingleton::AtShutdown());
}

TEST_F(Teoj, TakesDownAStackThatOpenedHalfWayAndTriesAgain) {
    static decltype(&::bind) real;
    static int binds;
    // Static variables outlive the test, so the count starts afresh if it is repeated in the same
    // process.
    binds = 0;
    real = std::exchange(ip().bind, [](SOCKET handle, const sockaddr* address, int size) {
        // Just the second bind fails, when one listener has its socket already; the third and
        // later ones, made by the second doOpen(), succeed.
        if (++binds != 2)
            return real(handle, address, size);
        WSASetLastError(WSAENOBUFS);
        return SOCKET_ERROR;
    });

    EXPECT_EQ(codeOf([&] { teoj.doOpen(&bidi, 1, printer); }), WSAENOBUFS);
    // The listener that did open is closed again, and the stack is given back to its factory.
    EXPECT_FALSE(alert.loopback.isOpen());
    EXPECT_EQ(alertStacks.alive, 0);

    teoj.doOpen(&bidi, 2, printer);
    send(hex("07 0000 0002"));
    EXPECT_THAT(awaitNotices(1), ElementsAre(hex("0200")));
}

TEST_F(Teoj, TellsOnlyTheConnectionThatRegisteredAnIdLast) {
    RecordingLayer other;
    for (const std::uint16_t jobId : {1, 2, 3})
        teoj.doOpen(&bidi, jobId, printer);
    teoj.doOpen(&other, 2, printer);
    // Registering an id with null leaves nobody to tell, in place of the earlier connection.
    teoj.doOpen(nullptr, 3, printer);

    EXPECT_EQ(teoj.findConnectable(1).get(), &bidi);
    EXPECT_EQ(teoj.findConnectable(2).get(), &other);
    EXPECT_EQ(teoj.findConnectable(3), nullptr);
    // All five calls share one stack of listeners.
    EXPECT_EQ(alertStacks.alive, 1);
}

TEST_F(Teoj, LastReleaseClosesAStackAtOnceAndDeletesItAfterItsNotice) {
    RecordingLayer host, other;
    auto& manager = Ip1ConnectionManager::getInstance();
    manager.doGetConnection(&host, printer, names::bidi)->open();
    teoj.doOpen(&bidi, 5, printer);
    teoj.doOpen(&other, 7, printer);
    teoj.doOpen(&bidi, 9, printer);

    // Holds the connection the way a notice in delivery does.
    auto notice = teoj.findConnectable(5);
    manager.doReleaseConnection(&bidi);
    // Closed although the pointer above still holds it; the stack itself is given back when that
    // pointer goes, as the counts below show.
    EXPECT_FALSE(bidi.isOpen());
    EXPECT_EQ(teoj.findConnectable(5), nullptr);
    EXPECT_EQ(teoj.findConnectable(9), nullptr);
    // The release takes away the jobs of its own connection, 5 and 9, and leaves those of others.
    EXPECT_EQ(teoj.findConnectable(7).get(), &other);
    EXPECT_EQ(bidiStacks.alive, 1);

    notice.reset();
    EXPECT_EQ(bidiStacks.alive, 0);
}

TEST_F(Teoj, DeliversANoticeWhileTheLogIsHeldByAnother) {
    registry.turnLogOn();
    teoj.doOpen(&bidi, 1, printer);
    Data payload(hex("0100"));
    Ip1TeojVisitor notice;
    notice.setData(&payload);

    // Another process may hold the log for as long as it likes, and a release does not wait that long. A
    // line logged before the delivery would hold it up until the logger gives the line up.
    std::future<void> delivery; // first, so that the log is let go before the delivery is waited for
    Mutex log(false, "MVLOG_" + Localize::getInstance().getLocalId() + ".log", true);
    const InterProcessLock held(log, INFINITE);
    const auto start = std::chrono::steady_clock::now();
    // Needs a thread of its own: a Windows mutex belongs to the thread that took it, which could
    // take it again without waiting.
    delivery = std::async(std::launch::async, [&] { notice.doAtIp1TeojSingleton(teoj, nullptr); });
    EXPECT_THAT(awaitNotices(1), ElementsAre(hex("0100")));
    // A delivery that first waited for the logger to give up would take at least the whole
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(BasicLogger::fileLockTimeout / 2));
}

/// The listeners of a computer whose cable got its addresses after the first job: they stand for the
/// loopback addresses alone.
class TeojOnNewAddresses : public ComponentTest {
protected:
    TeojOnNewAddresses() {
        link({&top, &protocol, &mux});
        for (Ip1TeojAdapter* listener : {&ipv4, &ipv6}) {
            listener->setSide(Connectable::sideA, &mux);
            mux.addChild(listener);
        }
    }
    ~TeojOnNewAddresses() override {
        Ip1TeojSingleton::destroyInstance();
        Ip1ConnectionFactoryManager::destroyInstance();
    }

    Guarded<Ip19400JobHeaderProtocol> top{""};
    Ip1TeojProtocol protocol;
    Ip1TeojMux mux;
    Ip1TeojAdapter ipv4{"127.0.0.1"};
    Ip1TeojAdapter ipv6{Ip1TeojAdapter::Addresses{"::1"}};
    OneStackFactory alertStacks{names::teojAlertConnection, top};
    RecordingLayer bidi;
    Ip1TeojSingleton& teoj = Ip1TeojSingleton::getInstance();
};

TEST_F(TeojOnNewAddresses, AHeaderNamesTheNewAddressAndAListenerOfItsFamily) {
    const struct {
        const char* device;
        const char* computer;
        const Ip1TeojAdapter& listener;
    } cases[] = {{"198.51.100.2", computerAddress, ipv4}, {"2001:db8::2", computerAddress6, ipv6}};
    std::uint16_t jobId = 0;
    for (const auto& [device, computer, listener] : cases) {
        SCOPED_TRACE(device);
        teoj.doOpen(&bidi, ++jobId, elements({{"Address", device}}));
        const TeojListener named = Ip19400JobHeaderProtocol::getTeojListener();
        EXPECT_EQ(named.address, computer);
        ASSERT_EQ(named.port, listener.getPort());

        // Good for one-digit ids: job 1 is sent as 00 01 and comes back as 01 00.
        const std::string id = "0" + std::to_string(jobId);
        UdpPeer printer(computer);
        printer.say(resolveSocketAddress(named.address, named.port), hex("07 1234 00" + id));
        EXPECT_EQ(printer.hear(), hex("1234"));
        // Both rounds share one recorder, so the job id is also the number of notices so far.
        EXPECT_EQ(bidi.notifications.await(jobId).back().getPayload().text(), hex(id + "00"));
    }
}

TEST_F(TeojOnNewAddresses, AHeaderNamesPort0WhereTheRouteGivesNoListedAddress) {
    // No route at all, or one whose source is the loopback address, which no adapter lists. A listener of the
    // family would have the device send its notice to itself.
    std::uint16_t jobId = 0;
    for (const char* device : {"203.0.113.9", "127.0.0.2", "2001:db8:1::9"}) {
        SCOPED_TRACE(device);
        teoj.doOpen(&bidi, ++jobId, elements({{"Address", device}}));
        const TeojListener named = Ip19400JobHeaderProtocol::getTeojListener();
        // The address is then the device's own, and port 0 goes with it.
        EXPECT_EQ(named.address, device);
        EXPECT_EQ(named.port, 0);
    }
}

TEST(TeojJobs, WithdrawalWaitsForANoticeOnAnotherThreadButNotOnItsOwn) {
    // Withdrawals may wait without limit, so one that waited for its own thread's notice would
    // hang the test.
    TeojJobs jobs(INFINITE);
    const auto connection = std::make_shared<RecordingLayer>();
    jobs.add(1, connection.get());
    auto notice = jobs.beginNotice(1);
    // This thread holds the notice itself, so the call returns at once.
    jobs.withdraw(connection);

    auto withdrawal = std::async(std::launch::async, [&] { jobs.withdraw(connection); });
    // Still waiting after 200 ms, as the notice is held on the other thread; reset() lets it
    // finish.
    EXPECT_EQ(withdrawal.wait_for(200ms), std::future_status::timeout);
    notice.reset();
    withdrawal.get();
    // Neither the notice nor the job table keeps a reference; the one left is the test's.
    EXPECT_EQ(connection.use_count(), 1);
}

} // namespace
} // namespace pyx::test
