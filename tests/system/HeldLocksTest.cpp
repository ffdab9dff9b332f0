#include "export/common/threads/KernelObjects.h"
#include "tests/support/BusyNeighbour.h"
#include "tests/system/DiscoveryTest.h"

#include <functional>
#include <future>
#include <regex>
#include <thread>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;

constexpr char logLock[] = "MVLOG_zt__.log";
constexpr char tableLock[] = "MV__IP1HANDLES";

using Ending = BusyNeighbour::Ending;

std::string device(const SimulatedDevice& printer) {
    return elements({{"Address", printer.address()}, {"Handle", "1"}});
}

/// Another process of the suite that hangs while it holds the log's lock or the handle table's, and then
/// lets go or ends, and one that is well and busy with the same lock. Every process of the test bed
/// shares them, and here they are held for longer than the others wait, so a suite named Alone... runs
/// with no other test beside it.
class AloneBesideAHungProcess : public DiscoveryTest {
protected:
    AloneBesideAHungProcess() { registry.turnLogOn(); }

    /// What a run gave, and how long it took.
    template <class Run>
    static std::pair<std::vector<std::string>, std::chrono::steady_clock::duration> timed(Run run) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> outcome = run();
        return {std::move(outcome), std::chrono::steady_clock::now() - start};
    }

    /// The records of every port of the three printers, in order.
    std::vector<std::string> discoverPrinters() {
        std::vector<std::string> records =
            discoverAt(printers[0].address() + ";" + printers[1].address() + ";" + printers[2].address());
        std::ranges::sort(records);
        return records;
    }

    /// Three ports each, so that every device needs three numbers from the table.
    const SimulatedDevice::Fields threePorts{{"variable.6.22", hex("03")},
                                             {"variable.6.12", hex("0100 0101 0002 FFFF")}};
    const SimulatedDevice printers[3] = {SimulatedDevice(threePorts), SimulatedDevice(threePorts),
                                         SimulatedDevice(threePorts)};
};

TEST_F(AloneBesideAHungProcess, CostsOneWaitOfTheBoundAndThenBriefOnesAndNothingOnceItHasGone) {
    const auto discovery = [this] { return discoverPrinters(); };
    // A job whose end is to be heard, while another host asks for a connection beside its registration.
    std::uint32_t jobs = 0;
    const auto job = [this, &jobs] {
        Connection bidi(module, "bidi", device(printers[0]));
        EXPECT_EQ(bidi.open(), 0u);
        auto beside = std::async(std::launch::async, [this] {
            Connection other(module, "bidi", device(printers[1]));
            return other.open();
        });
        Connection print(module, "print", device(printers[0]));
        const std::uint32_t id = 0x100 + jobs++;
        const std::uint32_t statuses[] = {
            print.open(),
            print.walk("jobHeaderVisitor",
                       elements({{"TrueEndOfJob", "1"}, {"SpoolerJobId", std::to_string(id)}})),
            print.write("page"),
            print.walk("endJob"),
            print.close(),
            beside.get()};
        const std::string notice(bidi.host.notifications.await(1).front().getPayload().text());
        std::vector<std::string> outcome{
            notice == std::string(asText(ByteWriter().u16LittleEndian(id).take())) ? "heard" : "not heard"};
        for (const std::uint32_t status : statuses)
            outcome.push_back(std::to_string(status));
        return outcome;
    };
    const auto withoutHandles = [](std::vector<std::string> records) {
        for (std::string& record : records)
            record = std::regex_replace(record, std::regex("<Handle>[0-9]+</Handle>"), "<Handle>0</Handle>");
        return records;
    };
    const struct {
        const char* what;
        const char* lock;
        Ending ending;
        std::function<std::vector<std::string>()> run;
        std::function<std::vector<std::string>(std::vector<std::string>)> expected;
    } cases[] = {
        {"a discovery beside a held log", logLock, Ending::letsGo, discovery, std::identity()},
        {"a discovery beside a held table", tableLock, Ending::ends, discovery, withoutHandles},
        {"a job beside a held log", logLock, Ending::ends, job, std::identity()},
    };
    // The module's threads may still be writing of a run that has returned, such as the end of a job's
    // notice.
    const auto lines = [this] {
        for (auto count = std::ranges::count(registry.log(), '\n');;) {
            Sleep(200);
            const auto later = std::ranges::count(registry.log(), '\n');
            if (later == count)
                return count;
            count = later;
        }
    };
    for (const auto& [what, lock, ending, run, expected] : cases) {
        SCOPED_TRACE(what);
        // Once first, so that what only the first run does is left out of the count of lines.
        run();
        const auto linesBefore = lines();
        const auto [free, freeTime] = timed(run);
        const auto freeLines = lines() - linesBefore;
        ASSERT_GT(free.size(), 1u);
        BusyNeighbour neighbour(lock, {.hung = ending});
        const auto [held, heldTime] = timed(run);
        EXPECT_EQ(held, expected(free));
        // The first line or look-up waits a second; after it each waits only briefly, until the lock has been
        // let go.
        EXPECT_LT(heldTime, freeTime + 3s);
        // Started anew, the module knows that it is held still.
        const auto [restarted, restartedTime] = timed([&] {
            restart();
            return run();
        });
        EXPECT_EQ(restarted, expected(free));
        EXPECT_LT(restartedTime, heldTime - 500ms);

        // The hung one has gone, and one that is well keeps the lock busy: no line or look-up is lost.
        neighbour.letGo();
        const auto busyBefore = lines();
        EXPECT_EQ(run(), free);
        EXPECT_EQ(lines() - busyBefore, freeLines);
        EXPECT_TRUE(neighbour.isBusy());
        EXPECT_TRUE(neighbour.finish());
    }
}

/// Others that are well, but keep the lock for long and hand it to each other.
using AloneBesideBusyProcesses = AloneBesideAHungProcess;

TEST_F(AloneBesideBusyProcesses, CostNoHandleThatComesWithinTheBoundHoweverLongEachHolds) {
    const std::vector<std::string> free = discoverPrinters();
    // As long as each holds the table to list it when it is full.
    BusyNeighbour neighbours(tableLock, {.hung = std::nullopt, .busy = 2, .hold = 200});
    EXPECT_EQ(discoverPrinters(), free);
    EXPECT_TRUE(neighbours.isBusy());
    EXPECT_TRUE(neighbours.finish());
}

TEST_F(AloneBesideAHungProcess, LetsAHostUnloadTheModuleAtAnyStepWithOrWithoutUninitializingIt) {
    enum Step { whileHeld, afterAWaitRanOut, afterItLetGo };
    enum Outcome { unloaded = 42, unloadHung, stillLoaded };
    // As a host does at its end: frees the module, and goes on to run.
    const auto unloadAt = [this](const char* lock, Step step, bool uninitialize) {
        const bool log = std::string_view(lock) == logLock;
        BusyNeighbour neighbour(lock, {.hung = log ? Ending::letsGo : Ending::ends, .bursts = 500});
        if (step >= afterAWaitRanOut && log)
            module.install(); // which writes a line
        else if (step >= afterAWaitRanOut)
            discover(elements({{"DiscoveryMethod", "unverifiedDiscoverer"},
                               {"UnverifiedAddress", "nowhere"},
                               {"PortType", "Internal"}})); // which looks a handle up
        if (step == afterItLetGo)
            neighbour.letGo();
        if (uninitialize)
            module.uninitialize();
        std::packaged_task<void()> unload([this] { module.unload(); });
        auto done = unload.get_future();
        std::thread(std::move(unload)).detach();
        if (done.wait_for(3s) != std::future_status::ready) {
            neighbour.finish();
            TerminateProcess(GetCurrentProcess(), unloadHung); // an exit would wait for the loader's lock
        }
        if (GetModuleHandleA("ZT__ip1.dll"))
            std::exit(stillLoaded);
        // Whatever of the module waited for the lock would run now.
        neighbour.letGo();
        Sleep(500);
        neighbour.finish();
        std::exit(unloaded);
    };
    const char* const steps[] = {"while it is held", "after a wait for it ran out", "after it was let go"};
    for (const char* lock : {logLock, tableLock}) {
        for (const Step step : {whileHeld, afterAWaitRanOut, afterItLetGo}) {
            for (const bool uninitialize : {false, true}) {
                SCOPED_TRACE(std::string(lock) + " " + steps[step] +
                             (uninitialize ? ", uninitialized first" : ""));
                EXPECT_EXIT(unloadAt(lock, step, uninitialize), testing::ExitedWithCode(unloaded), "");
            }
        }
    }
}

} // namespace
} // namespace pyx::test
