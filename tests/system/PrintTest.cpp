/*
 * Sends print jobs through a connection to a simulated device and compares the device's record of
 * each job with what the host sent and what statuses it got back. A job usually goes through open,
 * an optional framing mode, header, writes, endJob and close; the fixture's helpers bundle these
 * steps and the checks on the arrived job. The tests cover framing, callers that share one stack,
 * devices that stall or reset, and opens that fail. Where threads take part, inboxes, futures and
 * device events fix the order of the calls, because the expected statuses hold in that order
 * alone.
 */
#include "tests/support/HcpStandIn.h"
#include "tests/support/OtherThread.h"
#include "tests/system/SystemTest.h"

#include <functional>
#include <future>
#include <optional>
#include <set>
#include <thread>

namespace pyx::test {
namespace {

// A packet of 8000 bytes carries 7995 bytes of the job behind 5 of its own, so a write of this
// size does not fill whole packets: six of them take 47,970 bytes and leave 2,030 over.
constexpr std::size_t writeSize = 50'000;
/// More than the buffers of both systems hold, so that a write really blocks.
constexpr std::size_t tooMuchToBuffer = 16 << 20;
/// Well below the 30 seconds for which a close may wait.
constexpr DWORD promptly = 10'000;

// The first mode sends no setting at all and so tests the connection's default; the other two pass
// 01 and 00 to setNonNpaPrinterVisitor. Traces show the modes as 0, 1 and 2.
enum class Mode { wrapped, withReplies, unwrapped };

class PrintJob : public SystemTest {
protected:
    // The Handle is needed as well as the address: without it the top layer of a print connection
    // is named "null", as DoesNotOpenWithoutAPrinterToTalkTo checks.
    static std::string to(const std::string& address) {
        return elements({{"Address", address}, {"Handle", "1"}});
    }

    // Sets the mode before the header, so that the whole job is framed in one way. A failed ASSERT
    // leaves just this helper and not the test that called it, so the test's own next steps still
    // run.
    static void begin(Connection& print, Mode mode = Mode::wrapped) {
        ASSERT_EQ(print.open(), 0u);
        if (mode != Mode::wrapped) {
            ASSERT_EQ(print.walk("setNonNpaPrinterVisitor", hex(mode == Mode::withReplies ? "01" : "00")),
                      0u);
        }
        ASSERT_EQ(print.walk("jobHeaderVisitor", elements({{"JobName", "report"}})), 0u);
    }

    /// The first failure of the writes and of the wait for their end.
    static std::uint32_t send(Connection& print, std::string_view job) {
        // The last piece may be short: 300,001 bytes go as six writes of 50,000 and one of a
        // single byte. An empty job makes no write and goes straight to endJob.
        for (std::size_t at = 0; at < job.size(); at += writeSize) {
            // A failed write returns before endJob, so a test that wants the status of endJob as
            // well has to walk it itself.
            if (const std::uint32_t failure = print.write(job.substr(at, writeSize)))
                return failure;
        }
        return print.walk("endJob");
    }

    // The index counts the device's job records from 0, so a second job to the same device needs
    // 1. The job must have been started with begin, because its name is compared with "report".
    static SimulatedDevice::Record expectArrival(Connection& print, const SimulatedDevice& printer,
                                                 const std::string& job, std::size_t index = 0) {
        EXPECT_EQ(send(print, job), 0u);
        EXPECT_EQ(print.close(), 0u);
        auto arrived = printer.await("job", index);
        EXPECT_EQ(arrived.text("violation"), "");
        EXPECT_EQ(arrived.text("end"), "fin");
        EXPECT_EQ(arrived.text("jobName"), "report");
        // Length and CRC cover the job's own bytes without the packet headers, so the same two
        // checks serve wrapped and unwrapped jobs and show bytes that were lost, doubled or
        // changed.
        EXPECT_EQ(arrived.number("length"), job.size());
        EXPECT_EQ(arrived.number("crc"), crc32(job));
        return arrived;
    }

    // Meant for a job that is stuck and has had no endJob: the close has to drop it and say so,
    // instead of waiting for the device.
    static void expectPromptCancel(Connection& print) {
        const DWORD start = GetTickCount();
        EXPECT_EQ(print.close(), ERROR_OPERATION_ABORTED);
        // The tick count wraps round after some 49 days, but the unsigned subtraction still gives
        // the time that has passed.
        EXPECT_LT(GetTickCount() - start, promptly);
    }
};

TEST_F(PrintJob, ArrivesByteForByteInEveryModeOverBothFamilies) {
    for (const Mode mode : {Mode::wrapped, Mode::withReplies, Mode::unwrapped}) {
        for (const bool ipv6 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", IPv6 " << ipv6);
            const SimulatedDevice printer({{"wrapped", mode != Mode::unwrapped}});
            Connection print(module, "print", to(ipv6 ? printer.address6() : printer.address()));
            begin(print, mode);
            const auto arrived = expectArrival(print, printer, pattern(300'001));
            if (mode != Mode::unwrapped) {
                // The size counts the packet's header too, and is the one used when the host names
                // no other.
                EXPECT_EQ(arrived.number("largestPacket"), 8000);
                EXPECT_EQ(arrived.number("packetFlags"), mode == Mode::withReplies ? 0x10 : 0);
            }
            // Whatever the device answers to single packets stays within the module; the host must
            // not see it, not even in the mode with replies.
            EXPECT_THAT(print.host.received.all(), testing::IsEmpty());
        }
    }
}

TEST_F(PrintJob, ArrivesWholeAtASlowDeviceThatSendsStatus) {
    // A complete packet: A5, the length 0003 and the three bytes that it counts. The host has to
    // get it as it came, framing included.
    const std::string status = hex("A5 0003 00 04 01");
    const SimulatedDevice printer({{"readSize", 16'384}, {"readPauseMs", 3}, {"chatter", status}});
    Connection print(module, "print", to(printer.address()));
    begin(print);
    // The status has to come up before the first write of the job, so reading must not depend on
    // writing.
    EXPECT_EQ(print.host.received.await(1).front(), status);
    expectArrival(print, printer, pattern(2'000'000));
}

TEST_F(PrintJob, ARejectedPacketArrivesOnce) {
    const SimulatedDevice printer({{"rejectPackets", "8"}});
    Connection print(module, "print", to(printer.address()));
    begin(print, Mode::withReplies);
    // If the rejected packet stayed away or was counted twice, both the length and the CRC would
    // be off.
    expectArrival(print, printer, pattern(2 * writeSize));
}

// The overlap is forced: the second caller starts after the first one's first write, and the first
// holds back its endJob until the second has closed. So each call of the second falls into the
// first job and must return ERROR_BUSY.
TEST_F(PrintJob, GoesAfterTheJobOfAnotherCallerWhoseStackItSharesAndSendsNothingMeanwhile) {
    constexpr std::size_t jobSize = 3 << 20, chunk = 64 << 10;
    const SimulatedDevice printer;
    // Opened before the jobs and kept to the end, since the notices about both of them arrive at
    // this connection's host.
    Connection bidi(module, "bidi", to(printer.address()));
    ASSERT_EQ(bidi.open(), 0u);
    // Different seeds give different bytes, so the CRC tells which job arrived and would show a
    // mixture of the two.
    const std::string jobs[] = {pattern(jobSize, 1), pattern(jobSize, 2)};
    const auto header = [](int id) {
        return elements({{"JobName", "report " + std::to_string(id)},
                         {"TrueEndOfJob", "1"},
                         {"SpoolerJobId", std::to_string(id)}});
    };

    Inbox<bool> firstBegun, secondDone;
    auto first = std::async(std::launch::async, [&] {
        Connection print(module, "print", to(printer.address()));
        EXPECT_EQ(print.open(), 0u);
        EXPECT_EQ(print.walk("jobHeaderVisitor", header(1)), 0u);
        for (std::size_t at = 0; at < jobSize; at += chunk) {
            EXPECT_EQ(print.write(std::string_view(jobs[0]).substr(at, chunk)), 0u);
            // Signals after the first write has returned, so that the job is surely under way when
            // the second caller sends its header.
            if (at == 0)
                firstBegun.add(true);
        }
        secondDone.await(1);
        EXPECT_EQ(print.walk("endJob"), 0u);
        EXPECT_EQ(print.close(), 0u);
    });
    auto second = std::async(std::launch::async, [&] {
        firstBegun.await(1);
        Connection print(module, "print", to(printer.address()));
        EXPECT_EQ(print.open(), 0u);
        // A set keeps one of each status, so the single ERROR_BUSY expected below stands for the
        // header, all 48 writes (3 MiB in pieces of 64 KiB) and endJob.
        std::set<std::uint32_t> statuses{print.walk("jobHeaderVisitor", header(2))};
        for (std::size_t at = 0; at < jobSize; at += chunk)
            statuses.insert(print.write(std::string_view(jobs[1]).substr(at, chunk)));
        statuses.insert(print.walk("endJob"));
        EXPECT_THAT(statuses, testing::ElementsAre(ERROR_BUSY));
        print.close();
        secondDone.add(true);
    });
    first.get();
    second.get();

    const auto arrived = printer.await("job");
    EXPECT_EQ(arrived.text("violation"), "");
    EXPECT_EQ(arrived.text("end"), "fin");
    EXPECT_EQ(arrived.text("jobName"), "report 1");
    EXPECT_EQ(arrived.number("length"), jobSize);
    EXPECT_EQ(arrived.number("crc"), crc32(jobs[0]));
    // The second caller's header was refused before it could reach the device.
    EXPECT_EQ(printer.count("header"), 1u);

    // Now that the first job has ended, the second goes.
    Connection print(module, "print", to(printer.address()));
    ASSERT_EQ(print.open(), 0u);
    ASSERT_EQ(print.walk("jobHeaderVisitor", header(2)), 0u);
    EXPECT_EQ(send(print, jobs[1]), 0u);
    EXPECT_EQ(print.close(), 0u);
    EXPECT_EQ(printer.await("job", 1).number("crc"), crc32(jobs[1]));
    std::vector<std::string> notices;
    for (const Notification& notice : bidi.host.notifications.await(2))
        notices.push_back(std::string(notice.getPayload().text()));
    // A notice carries the SpoolerJobId with its low byte first: 1 comes as 01 00 and 2 as 02 00.
    EXPECT_THAT(notices, testing::ElementsAre(hex("01 00"), hex("02 00")));
}

// A refused header marks the connection it came from: the write and endJob that follow return
// ERROR_BUSY too, even though the first job has ended meanwhile, and the connection's own close
// lifts this.
TEST_F(PrintJob, AJobWhoseHeaderWasRefusedSendsNothingUntilTheConnectionCloses) {
    // A host that takes the header's status for granted learns of the refusal only from the calls after it.
    // The job before was the same caller's, on the same thread; or another caller's, gone meanwhile.
    for (const bool byAnotherCaller : {false, true}) {
        SCOPED_TRACE(byAnotherCaller ? "another caller, left alone on the stack" : "one caller, one thread");
        const SimulatedDevice printer;
        const auto header = [](const char* name) { return elements({{"JobName", name}}); };
        RecordingLayer firstHost; // the stack's, for as long as the second caller holds it
        // Held by pointer so that the first caller can be destroyed while the second still uses
        // the shared stack.
        auto first = std::make_unique<Connection>(module, "print", to(printer.address()), &firstHost);
        ASSERT_EQ(first->open(), 0u);
        ASSERT_EQ(first->walk("jobHeaderVisitor", header("one")), 0u);
        ASSERT_EQ(first->write("AAAA"), 0u);

        Inbox<bool> refused, firstDone;
        const auto secondJob = [&](Connection& print) {
            std::vector statuses{print.walk("jobHeaderVisitor", header("two"))};
            refused.add(true);
            // The first job has to be over before the next calls, so that their ERROR_BUSY comes
            // from the refused header and not from a job still running. With one caller the signal
            // is already there.
            firstDone.await(1);
            // A braced list is evaluated from left to right, so these calls run in the order
            // written; as plain function arguments they might not.
            statuses.insert(statuses.end(), {print.write("BBBB"), print.walk("endJob"), print.close()});
            // A close and a reopen carry it.
            statuses.insert(statuses.end(), {print.open(), print.walk("jobHeaderVisitor", header("two")),
                                             print.write("BBBB"), print.walk("endJob"), print.close()});
            return statuses;
        };
        std::vector<std::uint32_t> statuses;
        if (byAnotherCaller) {
            auto second = std::async(std::launch::async, [&] {
                Connection print(module, "print", to(printer.address()));
                EXPECT_EQ(print.open(), 0u);
                return secondJob(print);
            });
            // Without this wait the first job could end before the second header is sent, and that
            // header might then be accepted.
            refused.await(1);
            EXPECT_EQ(first->walk("endJob"), 0u);
            EXPECT_EQ(first->close(), 0u);
            first.reset();
            firstDone.add(true);
            statuses = second.get();
        } else {
            // Ending the job does not free the connection for another one: without a close in
            // between, the next header is still refused.
            EXPECT_EQ(first->walk("endJob"), 0u);
            firstDone.add(true);
            statuses = secondJob(*first);
        }
        // Nine statuses: header, write and endJob are refused, the close clears that, and then
        // open, header, write, endJob and close of the second try succeed.
        EXPECT_THAT(statuses,
                    testing::ElementsAre(ERROR_BUSY, ERROR_BUSY, ERROR_BUSY, 0u, 0u, 0u, 0u, 0u, 0u));

        for (const auto& [index, name, data] : {std::tuple{0, "one", "AAAA"}, std::tuple{1, "two", "BBBB"}}) {
            const auto arrived = printer.await("job", index);
            EXPECT_EQ(arrived.text("end"), "fin");
            EXPECT_EQ(arrived.text("jobName"), name);
            EXPECT_EQ(arrived.text("data"), data);
        }
        // The host sent three headers, "one" once and "two" twice; the refused one must not have
        // gone out.
        EXPECT_EQ(printer.count("header"), 2u);
    }
}

// A refusal remembered by thread alone would miss a write or an endJob that comes from another
// thread than the header did.
TEST_F(PrintJob, AJobWhoseHeaderWasRefusedSendsNothingAlsoWhenItsCallsComeFromSeveralThreads) {
    // One caller, alone on the stack, whose calls run on whichever thread of its pool is free.
    enum Thread { first, second, third };
    const struct {
        const char* name;
        Thread header, write, end;
    } cases[] = {
        {"the header from another thread, the rest from the first job's", second, first, first},
        {"each call from a thread of its own", second, third, first},
    };
    for (const auto& [name, headerThread, writeThread, endThread] : cases) {
        SCOPED_TRACE(name);
        const SimulatedDevice printer;
        Connection print(module, "print", to(printer.address()));
        ASSERT_EQ(print.open(), 0u);
        ASSERT_EQ(print.walk("jobHeaderVisitor", elements({{"JobName", "one"}})), 0u);
        ASSERT_EQ(print.write("AAAA"), 0u);
        ASSERT_EQ(print.walk("endJob"), 0u);

        // Threads that live until the case ends, so that none takes the id of another.
        std::promise<void> caseOver;
        const std::shared_future<void> over = caseOver.get_future().share();
        std::vector<std::thread> threads;
        const auto on = [&](Thread thread, std::function<std::uint32_t()> call) -> std::uint32_t {
            // The value first stands for the test's own thread, which also printed the job before.
            // The other two start a new thread at each use, so a case can name each of them just
            // once.
            if (thread == first)
                return call();
            std::promise<std::uint32_t> result;
            auto outcome = result.get_future();
            threads.emplace_back([call, over, result = std::move(result)]() mutable {
                result.set_value(call());
                over.wait();
            });
            // Waits for the call to return, so that calls from different threads still follow one
            // another in the order of the test.
            return outcome.get();
        };
        std::vector<std::uint32_t> statuses;
        statuses.push_back(on(headerThread, [&] {
            return print.walk("jobHeaderVisitor", elements({{"JobName", "two"}}));
        }));
        statuses.push_back(on(writeThread, [&] { return print.write("BBBB"); }));
        statuses.push_back(on(endThread, [&] { return print.walk("endJob"); }));
        // Has to come before the joins, because the threads wait for it and would otherwise not
        // end.
        caseOver.set_value();
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(print.close(), 0u);
        EXPECT_THAT(statuses, testing::ElementsAre(ERROR_BUSY, ERROR_BUSY, ERROR_BUSY));

        const auto arrived = printer.await("job");
        EXPECT_EQ(arrived.text("jobName"), "one");
        EXPECT_EQ(arrived.text("data"), "AAAA");
    }
}

// Callers x and y share the stack, and a pool runs each of their calls on whichever of its threads is free.
// A host that never reads the header's status learns of y's refusal from y's next call.
TEST_F(PrintJob, ARefusedCallerAddsNothingToTheJobUnderWayWhicheverThreadOfAPoolItsCallsComeFrom) {
    enum Pooled { zero, one, two };
    enum Call { header, write, end, leave };
    // Indexed by Call, just as pool is indexed by Pooled and names by caller, so the order here
    // has to match the enumerators.
    const char* const callNames[] = {"header", "write", "endJob", "close and release"};
    struct Step {
        int caller;
        Call call;
        Pooled thread;
        std::uint32_t expected;
    };
    constexpr int x = 0, y = 1;
    // In the first case y is refused while x's job runs, and its write must still fail after x has
    // gone, on a thread not used before. In the second, x has ended its job but not closed, so y's
    // header is refused all the same; y's write then comes from the thread that x used and must
    // not pass for one of x's.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"y goes on after x has left, on a thread of its own",
         {{x, header, zero, 0},
          {x, write, zero, 0},
          {y, header, one, ERROR_BUSY},
          {x, end, zero, 0},
          {x, leave, zero, 0},
          {y, write, two, ERROR_BUSY},
          {y, end, two, ERROR_BUSY},
          {y, leave, two, 0}}},
        {"y goes on, on the thread that x ended its job on",
         {{x, header, zero, 0},
          {x, write, zero, 0},
          {x, end, zero, 0},
          {y, header, one, ERROR_BUSY},
          {y, write, zero, ERROR_BUSY},
          {y, end, zero, ERROR_BUSY},
          {y, leave, one, 0},
          {x, leave, one, 0}}},
    };
    const char* const names[] = {"x", "y"};
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        const SimulatedDevice printer;
        // Declared before the callers, so that it is destroyed after them.
        RecordingLayer stackHost; // x's, which the stack reports to for as long as y holds it
        std::optional<Connection> callers[2];
        for (auto& caller : callers) {
            caller.emplace(module, "print", to(printer.address()), &stackHost);
            ASSERT_EQ(caller->open(), 0u);
        }
        OtherThread pool[3];
        for (const auto& [who, call, thread, expected] : steps) {
            Connection& print = *callers[who];
            // The steps run one at a time, as each waits for its status. Who and call are copied
            // by name because not every compiler lets a default capture take structured bindings.
            const std::uint32_t status = pool[thread].run([&, who = who, call = call]() -> std::uint32_t {
                switch (call) {
                case header:
                    return print.walk("jobHeaderVisitor", elements({{"JobName", names[who]}}));
                case write:
                    return print.write(std::string(4, *names[who]));
                case end:
                    return print.walk("endJob");
                case leave:
                    break;
                }
                // Leaving means close and release, both on the thread that the step names. The
                // status is that of the close, so it is kept until after the release.
                const std::uint32_t closed = print.close();
                print.release();
                return closed;
            });
            EXPECT_EQ(status, expected) << names[who] << " " << callNames[call] << " on thread " << thread;
        }
        const auto arrived = printer.await("job");
        EXPECT_EQ(arrived.text("jobName"), "x");
        // Each caller writes four times its own letter, so anything that y got through would show
        // as a y.
        EXPECT_EQ(arrived.text("data"), "xxxx");
        EXPECT_EQ(printer.count("header"), 1u);
    }
}

TEST_F(PrintJob, IsNeitherReframedNorAddedToByAnotherCallerWhoseStackItShares) {
    // Each would change how the rest of the job is framed, or put bytes of its own into it.
    const struct {
        const char* visitor;
        std::string data;
    } cases[] = {
        {"setNonNpaPrinterVisitor", hex("00")},
        {"setMaxPacketSizeVisitor", elements({{"MaxWritePacketSize", "0"}})},
        {"namePrintJobVisitor", "another job"},
    };
    const std::string job = pattern(300'000);
    for (const auto& [visitor, input] : cases) {
        SCOPED_TRACE(visitor);
        const SimulatedDevice printer;
        Connection print(module, "print", to(printer.address()));
        begin(print); // the job runs from its header

        Data data(input);
        auto byAnother = std::async(std::launch::async, [&, name = visitor] {
            // This connection is not opened. Its walk reaches the shared stack nevertheless and is
            // refused because of the job under way.
            Connection other(module, "print", to(printer.address()));
            return other.walk(name, &data);
        });
        EXPECT_EQ(byAnother.get(), ERROR_BUSY);
        // The name reports the refusal in its data as well, while the two settings leave that
        // status at 0. The comparison goes through std::string, as two plain pointers would be
        // compared by address.
        EXPECT_EQ(data.getStatus(), visitor == std::string("namePrintJobVisitor") ? ERROR_BUSY : 0u);

        // An intact job in packets of the usual size shows that neither the wrapping nor the
        // packet size has changed.
        EXPECT_EQ(expectArrival(print, printer, job).number("largestPacket"), 8000);
    }
}

TEST_F(PrintJob, TakesItsPacketSizeFromTheHost) {
    const SimulatedDevice printer;
    Connection print(module, "print", to(printer.address()) + elements({{"MaxWritePacketSize", "1024"}}));
    begin(print);
    ASSERT_EQ(print.write(pattern(1020)), 0u);
    // The job's own caller may change the size in mid-job, which another caller may not; it
    // applies from the next write on.
    ASSERT_EQ(print.walk("setMaxPacketSizeVisitor", elements({{"MaxWritePacketSize", "512"}})), 0u);
    ASSERT_EQ(send(print, pattern(600)), 0u);
    print.close();
    // The sizes include 5 bytes in front of the data. At 1024, the 1020 bytes split into 1019 and
    // 1, which makes packets of 1024 and 6. At 512, the 600 bytes split into 507 and 93, which
    // makes 512 and 98.
    EXPECT_EQ(printer.await("job").text("packetSizes"), "1024,6,512,98");
}

TEST_F(PrintJob, ItsNameGoesOutUnwrappedAndVisitorsWithoutDataAreRefused) {
    const SimulatedDevice printer({{"header", 0}, {"wrapped", 0}});
    Connection print(module, "print", to(printer.address()));
    ASSERT_EQ(print.open(), 0u);
    for (const char* visitor : {"namePrintJobVisitor", "setMaxPacketSizeVisitor", "setNonNpaPrinterVisitor"})
        EXPECT_EQ(print.walk(visitor), ERROR_INVALID_PARAMETER) << visitor;
    // Empty data is not the same as none: it is accepted and, as the packet at the end of the test
    // shows, leaves the wrapping on.
    EXPECT_EQ(print.walk("setNonNpaPrinterVisitor", ""), 0u);
    // Walking these names succeeds but adds nothing to the job, which the exact data at the end
    // confirms.
    for (const char* configurationOnly : {vars::trueEndOfJob, vars::portname})
        EXPECT_EQ(print.walk(configurationOnly, "1"), 0u) << configurationOnly;

    Data name("name");
    EXPECT_EQ(print.walk("namePrintJobVisitor", &name), 0u);
    EXPECT_EQ(name.getBytesWritten(), 4u);
    print.write("job");
    print.close();
    // The name goes out bare, while the write gets a packet: A5, then the length 0005, which
    // counts the two bytes 00 00 and the three of "job".
    EXPECT_EQ(printer.await("job").text("data"), "name" + hex("A5 0005 00 00") + "job");
}

TEST_F(PrintJob, WaitsOutAStalledDevice) {
    registry.set(localKey + "Ip1\\Settings", "NbwTimeout", 50);
    const SimulatedDevice printer({{"stallAfter", 1000}, {"receiveBuffer", 65'536}, {"keep", 0}});
    const std::string job = pattern(tooMuchToBuffer);
    Connection print(module, "print", to(printer.address()));
    begin(print);
    ASSERT_EQ(print.write(job.substr(0, 10)), 0u);
    // Taken whole although the device has stopped reading, so what the buffers cannot hold is kept
    // on this side. The next write is the one that has to wait for room and runs into the timeout.
    ASSERT_EQ(print.write(job.substr(10)), 0u);
    EXPECT_EQ(print.write("no room"), ERROR_TIMEOUT);

    printer.set({{"stallAfter", -1}});
    EXPECT_EQ(print.walk("endJob"), 0u);
    EXPECT_EQ(print.close(), 0u);
    // The CRC is that of the job without "no room": a write that timed out has added nothing, and
    // the job could still be finished.
    EXPECT_EQ(printer.await("job").number("crc"), crc32(job));
}

TEST_F(PrintJob, IsCancelledPromptlyAtAStalledDeviceAndNothingOfItReachesTheNext) {
    for (const Mode mode : {Mode::wrapped, Mode::withReplies, Mode::unwrapped}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const SimulatedDevice printer({{"wrapped", mode != Mode::unwrapped},
                                       {"stallAfter", 1000},
                                       {"receiveBuffer", 65'536},
                                       {"keep", 0}});
        Connection print(module, "print", to(printer.address()));
        begin(print, mode);
        ASSERT_EQ(print.write("first"), 0u);
        ASSERT_EQ(print.write(std::string(tooMuchToBuffer, 'x')), 0u);
        // Runs on a thread of its own because it blocks behind the large write, and the close
        // below has to come while it does.
        auto waiting = std::async(std::launch::async, [&] { return print.write("more"); });
        printer.await("stalled");
        expectPromptCancel(print);
        EXPECT_EQ(waiting.get(), ERROR_OPERATION_ABORTED);

        printer.set({{"stallAfter", -1}});
        // The cancelled job leaves record 0 at the device. Waiting for it first makes sure that
        // the next job is record 1.
        printer.await("job");
        begin(print, mode);
        // The same connection, opened again, must deliver exactly the new bytes; leftovers of the
        // cancelled job would change length and CRC.
        expectArrival(print, printer, pattern(2 * writeSize), 1);
    }
}

// A spooler's watchdog closes a job stuck behind a printer that stopped reading. The printer cannot tell the
// end of what it got from the end of a job: once it reads again, it prints that part and announces its end.
// The host is told otherwise, by each of the job's calls that the close cut off.
TEST_F(PrintJob, ThatTheHostClosesWhileItIsStuckIsCutOffAndSaysSoWhateverThePrinterMakesOfIt) {
    const SimulatedDevice printer({{"stallAfter", 1000}, {"receiveBuffer", 65'536}, {"keep", 0}});
    Connection bidi(module, "bidi", to(printer.address()));
    ASSERT_EQ(bidi.open(), 0u);
    Connection print(module, "print", to(printer.address()));
    ASSERT_EQ(print.open(), 0u);
    ASSERT_EQ(print.walk("jobHeaderVisitor",
                         elements({{"JobName", "report"}, {"TrueEndOfJob", "1"}, {"SpoolerJobId", "5"}})),
              0u);
    const std::string job = pattern(tooMuchToBuffer);
    ASSERT_EQ(print.write(job.substr(0, writeSize)), 0u);
    ASSERT_EQ(print.write(job.substr(writeSize)), 0u);
    auto stuck = std::async(std::launch::async, [&] { return print.write("the rest"); });
    printer.await("stalled");

    const DWORD start = GetTickCount();
    // Closes the top layer directly and from another thread, past the connection's own close,
    // which the test calls later.
    EXPECT_EQ(std::async(std::launch::async, [&] { return print.top.close(); }).get(),
              ERROR_OPERATION_ABORTED);
    EXPECT_EQ(stuck.get(), ERROR_OPERATION_ABORTED);
    EXPECT_LT(GetTickCount() - start, promptly);
    // The job stays cut off for its owner: calls made after the foreign close get the same status
    // as the one it interrupted.
    EXPECT_EQ(print.write("later"), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(print.walk("endJob"), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(print.close(), 0u) << "the owner's own close comes after the end, and proves nothing";

    printer.set({{"stallAfter", -1}});
    const auto arrived = printer.await("job");
    EXPECT_EQ(arrived.text("end"), "fin");
    // What was still waiting on this side was dropped by the close, so fewer than the 16,777,216
    // bytes arrive, and yet with a regular end.
    EXPECT_LT(arrived.number("length"), static_cast<std::int64_t>(job.size()));
    EXPECT_EQ(bidi.host.notifications.await(1).front().getPayload().text(), hex("05 00"));
}

TEST_F(PrintJob, FailsAtOnceWhenTheDeviceResetsItWhateverItHadRead) {
    // Far longer than a reset may take to be reported, as the usual three minutes are.
    registry.set(localKey + "Ip1\\Settings", "NbwTimeout", 30'000);
    const std::string job = pattern(3'000'000);
    for (const Mode mode : {Mode::wrapped, Mode::unwrapped}) {
        // One device resets in the middle of the job, the other before it has read anything.
        for (const int resetAfter : {100'000, 0}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << static_cast<int>(mode) << ", reset after " << resetAfter);
            // The device that reads nothing holds the job's start until it resets, so that the header has
            // gone out by then.
            const SimulatedDevice printer({{"wrapped", mode == Mode::wrapped},
                                           {"resetAfter", resetAfter},
                                           {"stallAfter", resetAfter == 0 ? 0 : -1},
                                           {"keep", 0}});
            Connection print(module, "print", to(printer.address()));
            begin(print, mode);
            // These 50,000 bytes stay well short of the 100,000 after which the one device resets,
            // so this write has to succeed.
            ASSERT_EQ(print.write(job.substr(0, writeSize)), 0u);
            if (resetAfter == 0) {
                printer.await("stalled");
                printer.set({{"stallAfter", -1}});
            }

            const DWORD start = GetTickCount();
            // The failure sticks: whichever call meets the reset first, each one after it returns
            // the same status, the close included.
            EXPECT_EQ(send(print, job.substr(writeSize)), ERROR_PRINT_CANCELLED);
            EXPECT_EQ(print.write("more"), ERROR_PRINT_CANCELLED);
            EXPECT_EQ(print.walk("endJob"), ERROR_PRINT_CANCELLED);
            EXPECT_EQ(print.close(), ERROR_PRINT_CANCELLED);
            EXPECT_LT(GetTickCount() - start, promptly);
            const auto arrived = printer.await("job");
            EXPECT_EQ(arrived.text("end"), "aborted");
            EXPECT_EQ(arrived.number("received"), resetAfter);
        }
    }
}

TEST_F(PrintJob, FailsAtTheCloseWhenTheDeviceResetsItsEnd) {
    const SimulatedDevice printer({{"stallAfter", 1000}, {"resetAfter", 2000}});
    Connection print(module, "print", to(printer.address()));
    begin(print);
    // All 3000 bytes fit into the buffers while the device stands still at 1000, so the writes and
    // endJob succeed. Once the stall is lifted, the device reaches 2000 and resets, and the close
    // is the one call left to report it.
    ASSERT_EQ(send(print, pattern(3000)), 0u);
    printer.set({{"stallAfter", -1}});
    EXPECT_EQ(print.close(), 63u);
}

TEST_F(PrintJob, DoesNotOpenWithoutAPrinterToTalkTo) {
    const SimulatedDevice refusing({{"listening", 0}});
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"mistyped.test", WSAEADDRNOTAVAIL}, {"", WSAEADDRNOTAVAIL}, {refusing.address(), WSAECONNREFUSED}};
    for (const auto& [address, result] : cases) {
        Connection print(module, "print", to(address));
        EXPECT_EQ(print.open(), result) << address;
        // After a failed open there is nothing to write to, yet the close returns 0, so a host may
        // close without regard to how the open went.
        EXPECT_EQ(print.write("job"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(print.close(), 0u);
    }
    EXPECT_EQ(Connection(module, "print", elements({{"Address", refusing.address()}})).top.getName(), "null");
}

TEST_F(PrintJob, BlamesThePrinterWhenItsPrintServerSeesNone) {
    registry.set(localKey + "Ip1\\Settings", "NbwTimeout", 1);
    // The device stalls much as in WaitsOutAStalledDevice, where the write ends in ERROR_TIMEOUT.
    // With a port whose 1284STRID is "Unknown", the same wait has to end in
    // ERROR_DEVICE_NOT_CONNECTED.
    const HcpStandIn hcp({elements({{"ADAPTERPORT", "1"}, {"1284STRID", "Unknown"}})});
    const SimulatedDevice printServer({{"stallAfter", 0}, {"receiveBuffer", 65'536}});
    Connection print(module, "print", to(printServer.address()));
    begin(print);
    ASSERT_EQ(print.write("first"), 0u);
    ASSERT_EQ(print.write(std::string(tooMuchToBuffer, 'x')), 0u);
    EXPECT_EQ(print.write("no room"), ERROR_DEVICE_NOT_CONNECTED);
}

} // namespace
} // namespace pyx::test
