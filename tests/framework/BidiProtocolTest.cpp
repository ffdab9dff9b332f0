#include "framework/protocols/BidiProtocol.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

#include <future>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

const std::string query = hex("A5 00 03 10 27 01");
const std::string answer = hex("A5 00 04 80 27 01 55");
const std::string unrelated = hex("A5 00 03 80 28 01");
const std::string keepWaiting = hex("A5 00 05 40 FF 80 00 00");

class BidiLayer : public ComponentTest {
protected:
    BidiLayer() {
        listNpaInterpreter();
        build(patience);
    }

    void build(std::chrono::milliseconds timeout) {
        registry.set(localKey + "Settings", "BidiTimeout", timeout.count());
        link({&host, &bidi.emplace(), &device});
    }

    /// The device sends these before the write has even returned.
    void replyAtOnce(std::vector<std::string> packets) {
        device.onWrite = [this, packets](Data& data) {
            data.setBytesWritten(data.getLength());
            for (const std::string& packet : packets)
                device.deliver(packet);
        };
    }

    std::uint32_t transact(const std::string& bytes = query) {
        Data request(bytes);
        bidi->transact(request);
        return request.getStatus();
    }

    RecordingLayer host, device;
    std::optional<BidiProtocol> bidi;
};

TEST_F(BidiLayer, CutsPacketsOutOfAStreamHoweverItIsSplit) {
    const std::string stream = answer + keepWaiting + unrelated;
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        RecordingLayer listener;
        link({&listener, &*bidi});
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            device.deliver(stream.substr(at, chunk));
        EXPECT_THAT(listener.received.all(), ElementsAre(answer, keepWaiting, unrelated)) << chunk;
    }
}

TEST_F(BidiLayer, LeftoversDoNotSwallowLaterPackets) {
    device.deliver(answer + "junk");
    device.deliver("text");
    device.deliver(answer.substr(0, 5));
    bidi->close();
    device.deliver(unrelated);
    EXPECT_THAT(host.received.all(), ElementsAre(answer, "junk", "text", unrelated));
}

TEST_F(BidiLayer, AnAnswerCountsWhateverKeepWaitingPacketsSurroundIt) {
    replyAtOnce({keepWaiting, answer, keepWaiting});
    EXPECT_EQ(transact(), 0u);

    replyAtOnce({keepWaiting});
    auto waiting = std::async(std::launch::async, [this] { return transact(); });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    host.received.await(4);
    device.deliver(keepWaiting);
    device.deliver(answer);
    EXPECT_EQ(waiting.get(), 0u);
}

TEST_F(BidiLayer, KeepWaitingPacketsStretchTheTimeOut) {
    build(1500ms);
    auto waiting = std::async(std::launch::async, [this] { return transact(); });
    device.written.await(1);
    for (int packets = 0; packets < 20 && waiting.wait_for(100ms) == std::future_status::timeout; ++packets)
        device.deliver(keepWaiting);
    device.deliver(answer);
    EXPECT_EQ(waiting.get(), 0u);
}

TEST_F(BidiLayer, KeepWaitingPacketsStretchTheTimeOutEightfoldAtMost) {
    // A packet far more often than the time-out, so that a busy computer cannot make a gap of one.
    constexpr auto timeout = 300ms;
    build(timeout);
    auto waiting = std::async(std::launch::async, [this] { return transact(); });
    device.written.await(1);
    const auto start = std::chrono::steady_clock::now();
    for (int packets = 0; packets < 250 && waiting.wait_for(timeout / 10) == std::future_status::timeout;
         ++packets)
        device.deliver(keepWaiting);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(waiting.get(), ERROR_TIMEOUT);
    EXPECT_GT(waited, 7 * timeout);
    EXPECT_LT(waited, 20 * timeout);

    replyAtOnce({answer});
    EXPECT_EQ(transact(), 0u);
}

TEST_F(BidiLayer, WaitsForTheLastPartOfAnAnswerButNotForEver) {
    const std::string firstPart = hex("A5 00 04 A0 27 01 55");
    replyAtOnce({firstPart});
    for (const std::string& lastPart : {answer, hex("A5 00 03 80 27 55")}) {
        const std::size_t before = host.received.all().size();
        auto waiting = std::async(std::launch::async, [this] { return transact(); });
        host.received.await(before + 1);
        EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
        device.deliver(lastPart);
        EXPECT_EQ(waiting.wait_for(patience / 2), std::future_status::ready);
        EXPECT_EQ(waiting.get(), 0u);
    }

    build(50ms);
    EXPECT_EQ(transact(), 0u);
    replyAtOnce({unrelated});
    EXPECT_EQ(transact(), ERROR_TIMEOUT);
}

TEST_F(BidiLayer, AFailureSentUpInPlaceOfTheAnswerEndsTheTransactionWithItsStatus) {
    std::vector<std::uint32_t> statuses;
    host.onReceive = [&](Data& data) { statuses.push_back(data.getStatus()); };
    const auto failUp = [this] {
        Data failure;
        failure.setStatus(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);
        bidi->doAccept(failure);
    };
    device.onWrite = [&](Data& data) {
        data.setBytesWritten(data.getLength());
        failUp();
    };
    EXPECT_EQ(transact(), ERROR_MESSAGE_EXCEEDS_MAX_SIZE);

    failUp(); // with no transaction waiting
    replyAtOnce({answer});
    EXPECT_EQ(transact(), 0u);
    EXPECT_THAT(host.received.all(), ElementsAre("", "", answer));
    EXPECT_THAT(statuses, ElementsAre(ERROR_MESSAGE_EXCEEDS_MAX_SIZE, ERROR_MESSAGE_EXCEEDS_MAX_SIZE, 0));
}

TEST_F(BidiLayer, OnlyItsOwnAnswerEndsATransaction) {
    build(50ms);
    replyAtOnce({answer, answer});
    EXPECT_EQ(transact(), 0u);
    device.deliver(answer);

    replyAtOnce({unrelated, keepWaiting});
    EXPECT_EQ(transact(), ERROR_TIMEOUT);
}

TEST_F(BidiLayer, ACloseEndsTheTransactionUnderWayAtOnceAndNoLaterOne) {
    auto waiting = std::async(std::launch::async, [this] { return transact(); });
    device.written.await(1);
    bidi->close();
    ASSERT_EQ(waiting.wait_for(patience / 2), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ERROR_PRINT_CANCELLED);

    bidi->close(); // with nothing under way
    replyAtOnce({answer});
    EXPECT_EQ(transact(), 0u);
}

TEST_F(BidiLayer, WritesARequestWholeOrSaysWhyNot) {
    device.onWrite = [](Data& data) { data.setBytesWritten(std::min(data.getLength(), 2u)); };
    EXPECT_EQ(transact("hello"), 0u); // no language knows it, so nothing is waited for
    EXPECT_THAT(device.written.all(), ElementsAre("hello", "llo", "o"));

    device.onWrite = [](Data& data) { data.setStatus(WSAENETUNREACH); };
    EXPECT_EQ(transact(), WSAENETUNREACH);

    device.onWrite = [](Data&) {};
    EXPECT_EQ(transact(), ERROR_WRITE_FAULT);
    EXPECT_EQ(device.written.all().size(), 5u);
}

} // namespace
} // namespace pyx::test
