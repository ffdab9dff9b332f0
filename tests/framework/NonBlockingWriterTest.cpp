/*
 * Tests a layer whose first write after an open waits for side B's answer, while later ones are
 * buffered and carried on by a thread of its own. Jobs follow one order: open, beginJob where
 * callers share the layer, writes, waitUntilIdle and close; a close without the wait cuts off what
 * is still buffered. The fixture links the writer to a recording device whose events can hold a
 * write in place, so a test can choose what happens while one is stuck, and the device's record
 * then shows what arrived and how often.
 */
#include "framework/protocols/NonBlockingWriter.h"

#include "framework/protocols/NpaWrapProtocol.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/OtherThread.h"
#include "tests/support/RecordingLayer.h"

#include <algorithm>
#include <future>

namespace pyx::test {
namespace {

using testing::ElementsAre;

// Never reports more than the data holds, so a test may name a fixed size: 4 of a two-byte rest
// counts as 2.
void take(Data& data, std::uint32_t count, std::uint32_t status = 0) {
    data.setBytesWritten(std::min(count, data.getLength()));
    data.setStatus(status);
}

/// A device whose writes block while it is paused, unless they are aborted.
struct PausingDevice : RecordingLayer, Abortable {
    PausingDevice() {
        onWrite = [this](Data& data) {
            waitForEither(going, aborted, INFINITE);
            // An abort wins when both events are set; it takes nothing and fails the write.
            aborted.wait(0) ? take(data, 0, ERROR_INVALID_HANDLE) : take(data, data.getLength());
        };
        // The event stays set once aborted, so an open has to clear it or every write of the next
        // job would fail.
        onOpen = [this] { return aborted.reset(), 0; };
    }
    void abortWrites() override { aborted.set(); }

    Event going{Event::manualReset, true};
    Event aborted{Event::manualReset};
};

struct Writer : NonBlockingWriter {
    using NonBlockingWriter::closeJob;
    using NonBlockingWriter::setTimeout;

    std::uint32_t write(std::string_view bytes) {
        Data data(bytes);
        doWrite(data);
        if (data.getStatus() == 0) {
            EXPECT_EQ(data.getBytesWritten(), bytes.size());
        }
        return data.getStatus();
    }
};

class BufferedWriting : public ComponentTest {
protected:
    BufferedWriting() {
        // Keeps ERROR_TIMEOUT out of the tests that do not set a limit of their own.
        writer.setTimeout(INFINITE);
        link({&writer, &device});
    }

    /// Leaves "second" stuck in the device.
    void pauseInSecondWrite() {
        ASSERT_EQ(writer.open(), 0u);
        ASSERT_EQ(writer.write("first"), 0u);
        // Only now, since the first write waits for the device and would block this thread for
        // good. The second is merely buffered, and await returns once the device has it.
        device.going.reset();
        ASSERT_EQ(writer.write("second"), 0u);
        device.written.await(2);
    }

    // Keep the future: one from std::async waits for the action when it is destroyed, so a dropped
    // one would hold up the test.
    template <class Action>
    static auto meanwhile(Action action) {
        return std::async(std::launch::async, action);
    }

    // Declared before the writer, so that it is still there while the writer is being destroyed.
    PausingDevice device;
    Writer writer;
};

TEST_F(BufferedWriting, OnlyTheFirstWriteOfEachOpenReportsWhatSideBSays) {
    device.onWrite = [](Data& data) { take(data, 0, WSAENOBUFS); };
    for (int job = 0; job < 2; ++job) {
        ASSERT_EQ(writer.open(), 0u);
        EXPECT_EQ(writer.write("first"), WSAENOBUFS);
        // Only buffered, so side B's error does not show here. The bytes are still left over at
        // the close, which reports them as an abort.
        EXPECT_EQ(writer.write("second"), 0u);
        EXPECT_EQ(writer.close(), ERROR_OPERATION_ABORTED);
    }
}

TEST_F(BufferedWriting, GoesOnFromWhereSideBStoppedWhateverTheReason) {
    // Call 1 takes 1st whole. Call 2 takes 0123 and fails, call 3 throws and counts as nothing
    // taken, call 4 takes 4567 and call 5 the remaining 89. So 456789 is offered twice, and the
    // empty write never arrives.
    device.onWrite = [call = 0](Data& data) mutable {
        if (++call == 3)
            throw std::bad_alloc();
        take(data, 4, call == 2 ? WSAENOBUFS : 0);
    };
    writer.open();
    writer.write("1st");
    EXPECT_EQ(writer.write("0123456789"), 0u);
    EXPECT_EQ(writer.write(""), 0u);
    EXPECT_EQ(writer.write("end"), 0u);
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    EXPECT_EQ(writer.close(), 0u);
    EXPECT_THAT(device.written.all(), ElementsAre("1st", "0123456789", "456789", "456789", "89", "end"));
}

TEST_F(BufferedWriting, AnEmptyWriteChangesNothing) {
    writer.setTimeout(10'000); // an empty write must not wait for the device, nor hold up the next write
    pauseInSecondWrite();
    for (const char* bytes : {"", ""})
        EXPECT_EQ(writer.write(bytes), 0u);
    device.going.set();
    EXPECT_EQ(writer.write("last"), 0u);
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    EXPECT_THAT(device.written.all(), ElementsAre("first", "second", "last"));
}

TEST_F(BufferedWriting, SkipsNothingAfterAFailedPacket) {
    NpaWrapProtocol wrap(5 + 10, false, true);
    link({&writer, &wrap, &device});
    std::string arrived;
    device.onWrite = [&, call = 0](Data& packet) mutable {
        ++call;
        // Call 4 takes nothing, and call 6 the five header bytes and three of payload; the others
        // take up to 15. After call 6 the writer must go on at the fourth payload byte, in a
        // packet with a new header.
        take(packet, call == 4 ? 0 : call == 6 ? 5 + 3 : 15, call == 4 || call == 6 ? WSAENOBUFS : 0);
        // Drops the header of what was taken. The min keeps the start within the string, as substr
        // throws beyond its end.
        arrived +=
            packet.text().substr(0, packet.getBytesWritten()).substr(std::min(5u, packet.getBytesWritten()));
    };
    const std::string job = pattern(100);
    writer.open();
    writer.write(job.substr(0, 10));
    writer.write(job.substr(10));
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    EXPECT_EQ(writer.close(), 0u);
    EXPECT_EQ(arrived, job);
}

TEST_F(BufferedWriting, AWriteThatFindsTheBufferBusyTimesOutAndCanBeRepeated) {
    writer.setTimeout(20);
    pauseInSecondWrite();
    // A stale last error must not come back in place of the timeout.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(writer.write("third"), ERROR_TIMEOUT);

    device.going.set();
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    // The write that timed out left nothing in the buffer, so its repeat makes the only third in
    // the record.
    EXPECT_EQ(writer.write("third"), 0u);
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    EXPECT_THAT(device.written.all(), ElementsAre("first", "second", "third"));
}

TEST_F(BufferedWriting, WritesThatTimeOutJustAsTheBufferFreesAreNeitherLostNorDoubled) {
    // With no time to wait, a write that meets a busy buffer fails at once and the loop offers the
    // same number again. The thousand rounds give many chances for the buffer to free at just that
    // moment.
    writer.setTimeout(0);
    writer.open();
    std::vector<std::string> accepted;
    while (accepted.size() < 1000) {
        const std::string next = std::to_string(accepted.size());
        if (writer.write(next) == 0)
            accepted.push_back(next);
    }
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    EXPECT_EQ(device.written.all(), accepted);
}

TEST_F(BufferedWriting, TheWaitForTheEndGivesUpOnASideBThatKeepsFailingWithoutSpinning) {
    writer.setTimeout(1);
    for (const std::uint32_t status : {WSAENOBUFS, 0}) {
        std::atomic<int> calls = 0;
        device.onWrite = [&](Data& data) { ++calls, take(data, 0, status); };
        writer.open();
        // Goes past Writer::write, which would object to a status of 0 with no bytes written.
        Data first("first");
        writer.doWrite(first);
        const DWORD start = GetTickCount();
        writer.write("second");
        // A side B that gives an error has that error passed on; one that just takes nothing gives
        // ERROR_TIMEOUT.
        EXPECT_EQ(writer.waitUntilIdle(), status ? status : ERROR_TIMEOUT);
        EXPECT_EQ(writer.close(), ERROR_OPERATION_ABORTED);
        // Allows three calls and one more for each 400 ms: 5 after 800 ms. Trying again without a
        // pause would go far beyond that.
        EXPECT_LE(calls, 3 + (GetTickCount() - start) / 400);
    }
}

TEST_F(BufferedWriting, ALostConnectionEndsTheJobAtOnceAndIsNotWrittenToAgain) {
    for (const std::uint32_t status : std::initializer_list<std::uint32_t>{
             ERROR_PRINT_CANCELLED, WSAECONNRESET, WSAECONNABORTED, WSAENOTCONN}) {
        for (const bool inFirstWrite : {true, false}) {
            SCOPED_TRACE(testing::Message() << status << (inFirstWrite ? " in the first write" : " later"));
            PausingDevice device;
            // In the first write the very first call loses the connection; otherwise the second
            // does, after going lets it through. One byte is taken either way.
            device.onWrite = [&, call = 0](Data& data) mutable {
                if (++call == 1 && !inFirstWrite)
                    return take(data, data.getLength());
                device.going.wait(INFINITE);
                take(data, 1, status);
            };
            Writer writer;
            writer.setTimeout(20'000); // far longer than the job may take to end
            link({&writer, &device});
            ASSERT_EQ(writer.open(), 0u);

            const DWORD start = GetTickCount();
            if (inFirstWrite) {
                // Whichever of the statuses side B gave, the host sees ERROR_PRINT_CANCELLED.
                EXPECT_EQ(writer.write("first"), ERROR_PRINT_CANCELLED);
            } else {
                device.going.reset();
                ASSERT_EQ(writer.write("first"), 0u);
                ASSERT_EQ(writer.write("second"), 0u);
                device.written.await(2);
                auto third = meanwhile([&] { return writer.write("third"); });
                // Shows that the third write is waiting for the buffer, so that the loss has to
                // wake it.
                EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
                device.going.set();
                EXPECT_EQ(third.get(), ERROR_PRINT_CANCELLED);
            }
            EXPECT_EQ(writer.write("later"), ERROR_PRINT_CANCELLED);
            EXPECT_EQ(writer.waitUntilIdle(), ERROR_PRINT_CANCELLED);
            // Half the write timeout: nobody may have sat it out.
            EXPECT_LT(GetTickCount() - start, 10'000u);
            EXPECT_EQ(writer.closeJob(), 0u); // what side B's close gives
            // The rest of the broken write was not tried again, nor did third or later reach the
            // device.
            EXPECT_EQ(device.written.all().size(), inFirstWrite ? 1u : 2u);

            writer.doOpen();
            device.onWrite = [](Data& data) { take(data, data.getLength()); };
            EXPECT_EQ(writer.write("next job"), 0u);
            EXPECT_EQ(writer.waitUntilIdle(), 0u);
            EXPECT_EQ(device.written.all().back(), "next job");
        }
    }
}

TEST_F(BufferedWriting, TheWaitForTheEndOutlastsAPausedDevice) {
    // The limit holds for a write's wait for the buffer, not for the wait for the end while the
    // device is still busy with a call: that goes on past 100 ms.
    writer.setTimeout(1);
    pauseInSecondWrite();
    auto end = meanwhile([&] { return writer.waitUntilIdle(); });
    EXPECT_EQ(end.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    device.going.set();
    EXPECT_EQ(end.get(), 0u);
}

// Unlike a lost connection, a close of the host's own leaves the device with a job that looks whole.
TEST_F(BufferedWriting, ACloseThatCutsTheJobOffSaysSoToEachOfItsCallsAndLeavesNothingForTheNextJob) {
    pauseInSecondWrite();
    auto third = meanwhile([&] { return writer.write("third"); });
    auto fourth = meanwhile([&] { return writer.write("fourth"); });
    auto end = meanwhile([&] { return writer.waitUntilIdle(); });
    EXPECT_EQ(end.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    // The device is still paused, so the close has to end the second write itself, and all who
    // wait for the buffer or the end learn of the cut.
    EXPECT_EQ(writer.closeJob(), ERROR_OPERATION_ABORTED);
    for (auto* waiting : {&third, &fourth, &end})
        EXPECT_EQ(waiting->get(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(writer.write("later"), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(writer.waitUntilIdle(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(writer.closeJob(), 0u) << "a second close has nothing left to cut";

    device.going.set();
    writer.doOpen();
    EXPECT_EQ(writer.write("next job"), 0u);
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    EXPECT_EQ(writer.close(), 0u);
    // third and fourth were still waiting for room when the close came, so they never get to the
    // device.
    EXPECT_THAT(device.written.all(), ElementsAre("first", "second", "next job"));
}

TEST_F(BufferedWriting, ACloseEndsAFirstWriteThatBlocksOnAnotherThread) {
    // The first write blocks its caller until the device answers, and a close from this thread
    // must still free it.
    device.going.reset();
    writer.open();
    auto first = meanwhile([&] { return writer.write("first"); });
    device.written.await(1);
    EXPECT_EQ(writer.close(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(first.get(), ERROR_OPERATION_ABORTED);
}

TEST_F(BufferedWriting, AJobThatACallerMadeItsOwnTakesNoCallsFromOtherThreadsWhileOthersShareTheLayer) {
    OtherThread one, another;
    const auto from = [&](OtherThread& thread) {
        return thread.run([&] { return std::vector{writer.write("theirs"), writer.waitUntilIdle()}; });
    };
    // Two references make two users, so a thread that did not begin the job is refused.
    writer.addReference();
    writer.addReference();
    ASSERT_EQ(writer.open(), 0u);
    ASSERT_EQ(writer.beginJob(), 0u);
    ASSERT_EQ(writer.write("mine"), 0u);
    EXPECT_THAT(from(one), ElementsAre(ERROR_BUSY, ERROR_BUSY));
    EXPECT_EQ(writer.write("more of mine"), 0u);
    EXPECT_EQ(writer.waitUntilIdle(), 0u);

    // With one user left, and nobody refused a job, every call is that user's; but until the close, no
    // other job may begin.
    writer.releaseReference();
    EXPECT_THAT(from(another), ElementsAre(0u, 0u));
    EXPECT_EQ(another.run([&] { return writer.beginJob(); }), ERROR_BUSY);

    writer.addReference();
    EXPECT_EQ(writer.close(), 0u);
    ASSERT_EQ(writer.open(), 0u);
    // Another thread takes the job this time, so that the refusal now meets this one.
    EXPECT_EQ(meanwhile([&] { return writer.beginJob(); }).get(), 0u);
    EXPECT_EQ(writer.write("refused"), ERROR_BUSY);
    EXPECT_THAT(device.written.all(), ElementsAre("mine", "more of mine", "theirs"));
}

TEST_F(BufferedWriting, ARefusedJobTakesNoCallsFromItsThreadUntilTheClose) {
    // One caller on one thread, whose second job was refused.
    ASSERT_EQ(writer.open(), 0u);
    ASSERT_EQ(writer.beginJob(), 0u);
    ASSERT_EQ(writer.write("first job"), 0u);
    ASSERT_EQ(writer.waitUntilIdle(), 0u);
    // Refused though the first job is through, as it lasts until the close. From here this thread
    // counts as a refused caller, and its writes do not join the first job.
    EXPECT_EQ(writer.beginJob(), ERROR_BUSY);
    EXPECT_THAT(
        std::vector({writer.write("second job"), writer.waitUntilIdle(), writer.refusalOfOtherCallers()}),
        ElementsAre(ERROR_BUSY, ERROR_BUSY, ERROR_BUSY));
    EXPECT_EQ(writer.close(), 0u);
    ASSERT_EQ(writer.open(), 0u);
    EXPECT_EQ(writer.beginJob(), 0u);
    EXPECT_EQ(writer.write("second job"), 0u);
    EXPECT_EQ(writer.close(), 0u);

    // Another caller, refused while it shared the layer, and then left alone on it.
    OtherThread theirs;
    writer.addReference();
    writer.addReference();
    ASSERT_EQ(writer.open(), 0u);
    ASSERT_EQ(writer.beginJob(), 0u);
    EXPECT_EQ(theirs.run([&] { return writer.beginJob(); }), ERROR_BUSY);
    EXPECT_EQ(writer.write("third job"), 0u);
    // Leaves one user, but unlike a thread that never asked for a job, theirs was refused one and
    // stays shut out until the close.
    writer.releaseReference();
    EXPECT_THAT(theirs.run([&] {
        return std::vector(
            {writer.write("fourth job"), writer.waitUntilIdle(), writer.refusalOfOtherCallers()});
    }),
                ElementsAre(ERROR_BUSY, ERROR_BUSY, ERROR_BUSY));
    EXPECT_EQ(writer.write("rest of the third"), 0u);
    EXPECT_EQ(writer.waitUntilIdle(), 0u);
    EXPECT_EQ(writer.close(), 0u);
    ASSERT_EQ(writer.open(), 0u);
    EXPECT_THAT(theirs.run([&] {
        return std::vector({writer.beginJob(), writer.write("fourth job")});
    }),
                ElementsAre(0u, 0u));
    EXPECT_THAT(device.written.all(),
                ElementsAre("first job", "second job", "third job", "rest of the third", "fourth job"));
}

// Two callers x and y share the layer, and a pool runs each of their calls on whichever thread is free. After
// y has been refused its job, its calls go nowhere, also from the thread that x began its job on, once x
// has ended it; x's own go on until then.
TEST_F(BufferedWriting, AfterARefusalOnlyTheThreadOfTheJobsHeaderAddsToItAndOnlyUntilItsEnd) {
    enum Pooled { zero, one, two };
    enum Call { header, write, end, leave };
    const char* const callNames[] = {"header", "write", "endJob", "close and release"};
    struct Step {
        char caller;
        Call call;
        Pooled thread;
        std::uint32_t expected;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"y goes on after x has left, on a thread of its own",
         {{'x', header, zero, 0},
          {'x', write, zero, 0},
          {'y', header, one, ERROR_BUSY},
          {'x', write, zero, 0},
          {'x', end, zero, 0},
          {'x', leave, zero, 0},
          {'y', write, two, ERROR_BUSY},
          {'y', end, two, ERROR_BUSY},
          {'y', leave, two, 0}}},
        {"y goes on, on the thread that x ended its job on",
         {{'x', header, zero, 0},
          {'x', write, zero, 0},
          {'x', end, zero, 0},
          {'y', header, one, ERROR_BUSY},
          {'y', write, zero, ERROR_BUSY},
          {'y', end, zero, ERROR_BUSY},
          {'y', leave, zero, 0},
          {'x', leave, one, 0}}},
    };
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        PausingDevice device;
        Writer writer;
        writer.setTimeout(INFINITE);
        link({&writer, &device});
        OtherThread pool[3];
        writer.addReference();
        writer.addReference();
        // x and y each have a reference and an open, which their leave step gives back.
        ASSERT_EQ(writer.open(), 0u);
        ASSERT_EQ(writer.open(), 0u);
        for (const auto& [caller, call, thread, expected] : steps) {
            const std::uint32_t status = pool[thread].run([&, caller = caller, call = call] {
                switch (call) {
                case header:
                    return writer.beginJob();
                case write:
                    return writer.write(std::string(1, caller));
                case end:
                    return writer.waitUntilIdle();
                case leave:
                    break;
                }
                const std::uint32_t closed = writer.close();
                writer.releaseReference();
                return closed;
            });
            EXPECT_EQ(status, expected) << caller << " " << callNames[call] << " on thread " << thread;
        }
        // Two writes in the first case and one in the second; a y in the record would be a call
        // that slipped past the refusal.
        const auto xWrites = std::ranges::count_if(
            steps, [](const Step& step) { return step.caller == 'x' && step.call == write; });
        EXPECT_EQ(device.written.all(), std::vector<std::string>(xWrites, "x"));
    }
}

// One caller alone on the layer, whose second header came while its first job was still on its way, from
// the thread of the first or from another: the first is not cut off by the close after the refused end.
TEST_F(BufferedWriting, ARefusedEndOfJobWaitsForTheJobUnderWayOfItsCaller) {
    for (const bool sameThread : {true, false}) {
        SCOPED_TRACE(sameThread ? "the same thread" : "another thread");
        OtherThread pool;
        const auto call = [&](auto action) { return sameThread ? action() : pool.run(action); };
        ASSERT_EQ(writer.open(), 0u);
        ASSERT_EQ(writer.beginJob(), 0u);
        ASSERT_EQ(writer.write("first"), 0u);
        device.going.reset();
        ASSERT_EQ(writer.write("rest of the first"), 0u);
        // The device keeps its record over both rounds, with two writes in each: 2 and then 4.
        device.written.await(sameThread ? 2 : 4);
        ASSERT_EQ(call([&] { return writer.beginJob(); }), ERROR_BUSY);
        EXPECT_EQ(call([&] { return writer.write("second"); }), ERROR_BUSY);

        auto goOn = meanwhile([&] {
            Sleep(100);
            device.going.set();
        });
        EXPECT_EQ(call([&] { return writer.waitUntilIdle(); }), ERROR_BUSY);
        // Not whether goOn has returned: the first may be through before its thread gets that far.
        EXPECT_TRUE(device.going.wait(0)) << "it waited for the first";
        // 0 and not ERROR_OPERATION_ABORTED, so nothing of the first job was cut off.
        EXPECT_EQ(writer.close(), 0u);
    }
    EXPECT_THAT(device.written.all(),
                ElementsAre("first", "rest of the first", "first", "rest of the first"));
}

TEST_F(BufferedWriting, FailsWritesWhenNotOpenOrWithoutItsThread) {
    EXPECT_EQ(writer.write("never opened"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(writer.waitUntilIdle(), 0u);

    struct Threadless : Writer {
        // The open succeeds all the same; the failure to start the thread comes out of each write,
        // the first included, and nothing goes to the device.
        void startThread() override { THROW_WIN32("no thread", ERROR_NOT_ENOUGH_MEMORY); }
    } threadless;
    link({&threadless, &device});
    EXPECT_EQ(threadless.open(), 0u);
    EXPECT_EQ(threadless.write("first"), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(threadless.write("second"), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(threadless.close(), 0u);
    EXPECT_THAT(device.written.all(), ElementsAre());
}

} // namespace
} // namespace pyx::test
