/*
 * Sends requests down and replies up through the NPA layers, with recording layers as host and
 * device. The framing tests check the header put before a request and taken off a reply, and how
 * acknowledgements and late copies are handled. The query tests set a bidi layer on top and
 * measure how long it waits when an answer looks like a copy of an earlier one. The rest covers
 * notices that pass up a stack, ports opened together, and requests that a visitor carries on a
 * switched channel. Replies are mostly delivered from inside the device's write handler, so they
 * arrive before the write has returned.
 */
#include "ip1/connections/core/Ip1Protocol.h"
#include "ip1/connections/npa/Ip1BidiProtocol.h"
#include "ip1/connections/npa/Ip1NpaNtProtocol.h"
#include "ip1/connections/npa/Ip1RefinerMux.h"
#include "ip1/connections/npa/Ip1RequestIdProtocol.h"
#include "ip1/connections/npa/Ip1Session.h"
#include "ip1/connections/npa/VariableManagerVisitors.h"
#include "ip1/connections/print/Ip1NpaWrapProtocol.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

#include <future>
#include <thread>

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// The two bytes after A5 are the length of what follows them: here 3, for 10 27 01. The replies
// below are built in the same way.
const std::string query = hex("A5 00 03 10 27 01");

template <class Framing>
class FramingTest : public ComponentTest {
protected:
    FramingTest() { link({&host, &layer, &device}); }

    Data write() {
        Data data(query);
        layer.doWrite(data);
        return data;
    }

    void expectRequestsToBeginWith(const std::string& start) {
        const DWORD before = GetTickCount();
        const Data request = write();
        const DWORD elapsed = GetTickCount() - before;
        EXPECT_EQ(request.text(), query);
        // The count covers the request's own bytes and not the header that was put before them.
        EXPECT_EQ(request.getBytesWritten(), query.size());

        const std::string frame = device.written.all().at(0);
        DWORD tickCount = 0;
        // The tick count follows the fixed start of the header, in the machine's own byte order.
        frame.copy(reinterpret_cast<char*>(&tickCount), sizeof tickCount, start.size());
        EXPECT_THAT(frame, StartsWith(start));
        // The subtraction is unsigned: it holds when the tick count wraps around, and a tick from
        // before the write would give a huge number and fail.
        EXPECT_LE(tickCount - before, elapsed);
        EXPECT_EQ(frame.substr(start.size() + sizeof tickCount), query);
    }

    RecordingLayer host, device;
    // Only the low byte of this number, 23, appears in the headers that are expected below.
    Framing layer{0x0123};
};

using RequestId = FramingTest<Ip1RequestIdProtocol>;
using NpaNt = FramingTest<Ip1NpaNtProtocol>;

/// From a device that numbers its frames in byte 5, or one that numbers none.
std::string npaNtFrame(char part, const std::string& packet, char number = 0x44) {
    // The header has 12 bytes. Bytes 2 to 5, here 11 22 33 and the number, come back in the
    // acknowledgement, and byte 7 is the part's place in the answer.
    return hex("01 02 11 22 33") + number + hex("00") + part + hex("00 00 00 00") + packet;
}

TEST_F(RequestId, FramesRequestsAndTakesTheHeaderOffReplies) {
    expectRequestsToBeginWith(hex("00 05 23"));

    // The header has 11 bytes. A datagram of just that length gives an empty packet, and a shorter
    // one goes up as it is.
    for (const char* datagram : {"eleven byteanswer", "eleven byte", "ten bytes."})
        device.deliver(datagram);
    EXPECT_THAT(host.received.all(), ElementsAre("answer", "", "ten bytes."));
}

TEST_F(NpaNt, FramesRequestsAndReportsAFailedWriteWithNothingWritten) {
    expectRequestsToBeginWith(hex("01 00 00 23"));

    device.onWrite = [](Data& frame) { frame.setStatus(WSAEHOSTUNREACH); };
    const Data request = write();
    EXPECT_EQ(request.getStatus(), WSAEHOSTUNREACH);
    EXPECT_EQ(request.getBytesWritten(), 0u);
}

TEST_F(NpaNt, AcknowledgesAFrameBeforeItGoesUpAndDropsWhatIsTooShort) {
    const std::string packet = hex("A5 00 01 80");
    // The check runs while the packet arrives, so the acknowledgement must already be out. As it
    // is the only frame written, it also shows that the short frame before it was not
    // acknowledged.
    host.onReceive = [&](Data&) { EXPECT_THAT(device.written.all(), ElementsAre(hex("01 03 11 22 33 44"))); };

    device.deliver(npaNtFrame(0, packet.substr(0, 3)));
    device.deliver(npaNtFrame(0, packet));
    EXPECT_THAT(host.received.all(), ElementsAre(packet));
}

TEST_F(NpaNt, ANewRequestDropsWhatWasLeftOfTheAnswerBefore) {
    // A0 in the fourth byte marks a packet with more to follow, and 80 marks the last one.
    const std::string more = hex("A5 00 04 A0"), last = hex("A5 00 04 80");
    // Part 1 without a part 0 is held back. If the write did not discard it, "old" would be joined
    // to the "new" part 0 that comes next.
    device.deliver(npaNtFrame(1, last + "old"));
    write();
    device.deliver(npaNtFrame(0, more + "new"));
    device.deliver(npaNtFrame(1, last + "new"));
    EXPECT_THAT(host.received.all(), ElementsAre(more + "new", last + "new"));
}

TEST_F(NpaNt, ALateCopyOfTheAnswerBeforeIsAcknowledgedButJoinsNothing) {
    const std::string more = hex("A5 00 04 A0"), last = hex("A5 00 04 80");
    const struct {
        std::vector<std::string> before, after;
    } cases[] = {{{more + "ab", last + "cd"}, {more + "ef", last + "gh"}}, {{last + "ab"}, {last + "cd"}}};
    char number = 0;
    for (const auto& [before, after] : cases) {
        RecordingLayer above, below;
        link({&above, &layer, &below});
        const auto deliver = [&](std::size_t part, const std::string& packet) {
            // Each frame gets a new number, the late copy too, so the copy cannot be recognised by
            // its number.
            below.deliver(npaNtFrame(static_cast<char>(part), packet, ++number));
        };
        for (std::size_t part = 0; part < before.size(); ++part)
            deliver(part, before[part]);
        write();
        // Repeats the last part of the finished answer once the next request is out, when it could
        // be taken for a part of the new answer.
        deliver(before.size() - 1, before.back());
        for (std::size_t part = 0; part < after.size(); ++part)
            deliver(part, after[part]);

        std::vector<std::string> expected = before;
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(above.received.all(), expected);
        // For the two-part case that is 2 acknowledgements, 1 for the copy, the request and 2
        // more, so 6 in all; for the one-part case it is 4.
        EXPECT_EQ(below.written.all().size(), before.size() + 1 + 1 + after.size())
            << "the acks and the request";
    }
}

// A device may fill the bytes that an acknowledgement repeats from the request: it learns the time from it.
TEST_F(NpaNt, EveryRequestCarriesTheMomentsTickCountNeverLessThanTheLast) {
    DWORD last = 0;
    for (int request = 0; request < 50; ++request) {
        const DWORD before = GetTickCount();
        write();
        const DWORD elapsed = GetTickCount() - before;
        DWORD tick = 0;
        // Nothing was delivered, so the last frame written is the request itself. Its tick count
        // comes after the four fixed bytes.
        device.written.all().back().copy(reinterpret_cast<char*>(&tick), sizeof tick, 4);
        EXPECT_LE(tick - before, elapsed) << request;
        EXPECT_GE(tick, last) << request;
        last = tick;
    }
}

/// Queries through the bidi layer, answered by a device with the frames that each is given.
class NpaNtQueries : public ComponentTest {
protected:
    static constexpr std::chrono::milliseconds timeout{300};
    static constexpr std::chrono::milliseconds grace{NpaNtAssembler::leastGrace};

    NpaNtQueries() {
        listNpaInterpreter();
        registry.set(localKey + "Settings", "BidiTimeout", static_cast<std::uint32_t>(timeout.count()));
        link({&host, &bidi.emplace(BidiProtocol::Input::datagrams), &framing, &device});
    }

    /// The query's status, and how long it took.
    std::pair<std::uint32_t, std::chrono::milliseconds> ask(const std::vector<std::string>& replies) {
        // The replies are captured by value because the handler stays in the device after this
        // call returns.
        device.onWrite = [this, replies](Data& frame) {
            frame.setBytesWritten(frame.getLength());
            // Acknowledging a reply writes a frame through this same handler. Without the check
            // each acknowledgement would bring the replies again, without end.
            if (frame.text().starts_with(hex("01 00 00"))) // not an acknowledgement
                for (const std::string& reply : replies)
                    device.deliver(reply);
        };
        const auto start = std::chrono::steady_clock::now();
        Data request(query);
        bidi->transact(request);
        return {request.getStatus(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)};
    }

    RecordingLayer host, device;
    std::optional<Ip1BidiProtocol> bidi;
    Ip1NpaNtProtocol framing{0x0123};
};

// The same status again, in frames that are the same or not: each time it waits a grace for anything
// newer, and no more; a new one, also behind a copy of the last, comes at once.
TEST_F(NpaNtQueries, TheSameAnswerAgainWaitsAGraceAndANewOneNothing) {
    const std::string answer = hex("A5 00 04 80 27 01 55"), other = hex("A5 00 04 80 27 01 66"),
                      third = hex("A5 00 04 80 27 01 77"), fourth = hex("A5 00 04 80 27 01 88");
    const auto [first, atOnce] = ask({npaNtFrame(0, answer, 1)});
    EXPECT_EQ(first, 0u);
    EXPECT_LT(atOnce, grace);
    // The first frame repeats the last answer and the second is new. The new one ends the query
    // without a wait, and the copy does not reach the host.
    const auto [behindACopy, alsoAtOnce] = ask({npaNtFrame(0, answer, 2), npaNtFrame(0, other, 3)});
    EXPECT_EQ(behindACopy, 0u);
    EXPECT_LT(alsoAtOnce, grace);
    for (const char number : {4, 5, 6}) {
        const auto [status, took] = ask({npaNtFrame(0, other, number)});
        EXPECT_EQ(status, 0u);
        // The bounds are loose, to allow for timers: at least half the grace shows that it waited,
        // and less than half the timeout that it did not wait for the query to run out.
        EXPECT_GE(took, grace / 2) << "it waited for anything newer";
        EXPECT_LT(took, timeout / 2);
    }
    // After a query that ended on a likely copy, the device's own answer to it might still come: so the
    // next answer waits the grace too, new or not, and the one after does not.
    const auto [afterTheCopy, waited] = ask({npaNtFrame(0, third, 7)});
    EXPECT_EQ(afterTheCopy, 0u);
    EXPECT_GE(waited, grace / 2);
    const auto [nextOne, quickly] = ask({npaNtFrame(0, fourth, 8)});
    EXPECT_EQ(nextOne, 0u);
    EXPECT_LT(quickly, grace);
    // Seven queries give seven answers; the copy of the first answer that came with the second
    // query is not among them.
    EXPECT_EQ(host.received.all(),
              (std::vector<std::string>{answer, other, other, other, other, third, fourth}));
}

// A device answers two queries, then sends nothing new for the third but a late copy of a part of each
// answer before: the third has no answer.
TEST_F(NpaNtQueries, LateCopiesOfTwoAnswersAreNoAnswerOfTheirOwn) {
    const std::string more = hex("A5 00 05 A0 27 01"), last = hex("A5 00 05 80 27 01");
    const std::string first0 = npaNtFrame(0, more + "ab", 3), first1 = npaNtFrame(1, last + "cd", 4);
    const std::string second0 = npaNtFrame(0, more + "ef", 5), second1 = npaNtFrame(1, last + "gh", 6);
    EXPECT_EQ(ask({first0, first1}).first, 0u);
    EXPECT_EQ(ask({second0, second1}).first, 0u);
    const std::size_t answered = host.received.all().size();

    // The two copies fit together by their places, part 0 with "ef" and part 1 with "cd". Joined,
    // they would make an answer that the device never gave.
    EXPECT_EQ(ask({second0, first1}).first, static_cast<std::uint32_t>(ERROR_TIMEOUT));
    EXPECT_EQ(host.received.all().size(), answered) << "neither answer was sent so";
}

// Right behind the answer that looks like a copy comes a keep-waiting packet, with which the host keeps the
// receiver past the grace: the answer is the query's all the same, once the receiver is free.
TEST_F(NpaNtQueries, AnAnswerHeldBackIsTakenAlsoWhileTheReceiverIsInTheHost) {
    const std::string answer = hex("A5 00 04 80 27 01 55");
    EXPECT_EQ(ask({npaNtFrame(0, answer, 1)}).first, 0u);

    const std::string keepWaiting = hex("A5 00 05 40 FF 80 00 00");
    host.onReceive = [&](Data& packet) {
        if (packet.text() == keepWaiting)
            std::this_thread::sleep_for(timeout / 2);
    };
    std::thread receiver;
    device.onWrite = [&](Data& frame) {
        frame.setBytesWritten(frame.getLength());
        if (!frame.text().starts_with(hex("01 00 00")))
            return;
        device.deliver(npaNtFrame(0, answer, 2));
        // Delivered on a thread of its own because the host blocks in onReceive. From the handler
        // itself it would hold up the write, and the query would not yet be waiting.
        receiver = std::thread([&] { device.deliver(npaNtFrame(0, keepWaiting, 9)); });
    };
    const auto start = std::chrono::steady_clock::now();
    Data request(query);
    bidi->transact(request);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the checks, as the thread may still be inside the host and uses objects of
    // this test.
    receiver.join();
    EXPECT_EQ(request.getStatus(), 0u);
    EXPECT_EQ(host.received.all().back(), answer);
    EXPECT_LT(took, timeout);
}

// A close during the grace of an answer held back ends the query with the close, and the answer answers
// nothing any more.
TEST_F(NpaNtQueries, AQueryThatACloseCutsOffSaysSoAndNothingComesUpAfterIt) {
    const std::string answer = hex("A5 00 04 80 27 01 55");
    EXPECT_EQ(ask({npaNtFrame(0, answer, 1)}).first, 0u);
    std::thread closer;
    device.onWrite = [&](Data& frame) {
        frame.setBytesWritten(frame.getLength());
        if (!frame.text().starts_with(hex("01 00 00")))
            return;
        device.deliver(npaNtFrame(0, answer, 2));
        closer = std::thread([&] {
            // Gives the query time to begin its wait, yet closes well before the grace is over.
            std::this_thread::sleep_for(grace / 3);
            bidi->doClose();
        });
    };
    Data request(query);
    bidi->transact(request);
    closer.join();
    // Waits past the end of the grace, so that an answer which was still held back would have
    // shown itself by now.
    std::this_thread::sleep_for(grace * 2);
    EXPECT_EQ(request.getStatus(), static_cast<std::uint32_t>(ERROR_PRINT_CANCELLED));
    EXPECT_EQ(host.received.all(), std::vector<std::string>{answer});
}

// Under INFINITE, too, an answer that looks like a copy goes up once its grace is over.
TEST_F(NpaNtQueries, AnAnswerHeldBackEndsAWaitWithoutEnd) {
    // Set before a second bidi layer is made here, which takes the place of the fixture's own in
    // the stack.
    registry.set(localKey + "Settings", "BidiTimeout", static_cast<std::uint32_t>(INFINITE));
    RecordingLayer above;
    Ip1BidiProtocol endless(BidiProtocol::Input::datagrams);
    link({&above, &endless, &framing, &device});
    const std::string answer = hex("A5 00 04 80 27 01 55");
    // The first round is answered with something new. The second and third get the very same
    // frame, number included, and each must still end with an answer.
    for (int asked = 0; asked < 3; ++asked) {
        device.onWrite = [&](Data& frame) {
            frame.setBytesWritten(frame.getLength());
            if (frame.text().starts_with(hex("01 00 00")))
                device.deliver(npaNtFrame(0, answer, 1));
        };
        // Runs on another thread so that the test can notice a wait that does not end.
        auto done = std::async(std::launch::async, [&] {
            Data request(query);
            endless.transact(request);
            return request.getStatus();
        });
        ASSERT_EQ(done.wait_for(patience), std::future_status::ready) << asked;
        EXPECT_EQ(done.get(), 0u);
    }
    EXPECT_EQ(above.received.all(), std::vector<std::string>(3, answer));
}

TEST_F(NpaNt, AWriteDoesNotWaitForAHostThatIsBusyWithAnAnswer) {
    std::future<Data> written;
    host.onReceive = [&](Data&) {
        // Writes from another thread while the host is still handling the answer. If the layer
        // held a lock during delivery that a write needs too, the wait here would run out.
        written = std::async(std::launch::async, [this] { return write(); });
        EXPECT_EQ(written.wait_for(patience), std::future_status::ready);
    };
    device.deliver(npaNtFrame(0, hex("A5 00 01 80")));
    EXPECT_EQ(written.get().getStatus(), 0u);
}

using Notices = ComponentTest;

// Whichever layer of a bidi stack a notice is handed to, the host hears of it; the wrap layer of a print
// stack keeps it.
TEST_F(Notices, PassUpTheBidiStacksUnchangedButStopAtTheWrapLayer) {
    Ip1Protocol plain;
    Ip1BidiProtocol bidi;
    Ip1RequestIdProtocol requestId(1);
    Ip1NpaNtProtocol npaNt(1);
    Ip1Session session(0, Ip1Session::Framing::npaNt);
    Ip1NpaWrapProtocol wrap(8000, false);
    const struct {
        const char* name;
        Connectable* layer;
        bool passes;
    } cases[] = {{"plain", &plain, true}, {"bidi", &bidi, true},       {"requestId", &requestId, true},
                 {"npaNt", &npaNt, true}, {"session", &session, true}, {"wrap", &wrap, false}};
    for (const auto& [name, layer, passes] : cases) {
        RecordingLayer host;
        Notification notice;
        // Compares addresses: the host must get the notice itself and not a copy of it.
        host.onNotification = [&](Notification& arrived) { EXPECT_EQ(&arrived, &notice); };
        link({&host, layer});
        layer->doAccept(notice);
        EXPECT_EQ(host.notifications.all().size(), passes ? 1u : 0u) << name;
    }
}

using RefinerMux = ComponentTest;

TEST_F(RefinerMux, LeavesNoPortOpenWhenAnotherFailsToOpenAndClosesWhateverTheyAnswer) {
    RecordingLayer first, second;
    // The first port is already open when the second one fails, so the mux has to close it again
    // and report the second one's error.
    second.onOpen = [] { return WSAEMFILE; };
    Ip1RefinerMux mux;
    mux.addChild(&first);
    mux.addChild(&second);

    EXPECT_EQ(mux.open(), WSAEMFILE);
    EXPECT_FALSE(first.isOpen());

    second.onOpen = [] { return 0; };
    // An error from closing one port neither keeps the other one open nor becomes the result of
    // the mux.
    first.onClose = [] { return WSAENOTSOCK; };
    ASSERT_EQ(mux.open(), 0u);
    EXPECT_EQ(mux.close(), 0u);
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(second.isOpen());
}

class VariableManager : public ComponentTest {
protected:
    std::uint32_t ask() {
        Data request(query);
        Ip1VariableManagerVisitor visitor;
        visitor.setData(&request);
        // The visitor carries the request down the stack and brings the status back, in place of a
        // direct call to transact().
        bidi.doAccept(visitor);
        return visitor.getStatus();
    }

    Ip1BidiProtocol bidi;
};

TEST_F(VariableManager, ARefusedSwitchFailsTheRequestAndWritesNothing) {
    struct Refusing : RecordingLayer {
        using RecordingLayer::doAccept;
        // Answers each visitor with a refusal, and so also the one that would switch the channel.
        // The using-declaration above keeps the other overloads visible, which this override would
        // hide.
        void doAccept(Visitor& visitor) override { visitor.setStatus(ERROR_ACCESS_DENIED); }
    } device;
    link({&bidi, &device});

    EXPECT_EQ(ask(), ERROR_ACCESS_DENIED);
    EXPECT_THAT(device.written.all(), IsEmpty());
}

TEST_F(VariableManager, TheChannelIsSwitchedBackEvenIfTheWriteThrows) {
    Ip1RequestIdProtocol framing(7);
    RecordingLayer device;
    link({&bidi, &framing, &device});
    // Keeps the device's normal write handler, so that the second request can succeed after the
    // first one threw.
    const auto takeWhole =
        std::exchange(device.onWrite, [](Data&) { THROW_WIN32("test", ERROR_OUTOFMEMORY); });
    EXPECT_EQ(ask(), ERROR_OUTOFMEMORY);

    device.onWrite = takeWhole;
    Data request(query);
    bidi.transact(request);
    // The frame whose write threw is recorded too. It went out on channel 29, and the next one is
    // back on 07, the number that the framing layer was made with.
    EXPECT_THAT(device.written.all(), ElementsAre(StartsWith(hex("00 05 29")), StartsWith(hex("00 05 07"))));
}

} // namespace
} // namespace pyx::test
