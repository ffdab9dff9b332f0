#include "export/common/threads/KernelObjects.h"
#include "tests/support/BusyNeighbour.h"
#include "tests/system/DiscoveryTest.h"

#include <functional>
#include <future>
#include <regex>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;

constexpr char logLock[] = "MVLOG_zt__.log";
constexpr char tableLock[] = "MV__IP1HANDLES";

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

    /// Three ports each, so that every device needs three numbers from the table.
    const SimulatedDevice::Fields threePorts{{"variable.6.22", hex("03")},
                                             {"variable.6.12", hex("0100 0101 0002 FFFF")}};
    const SimulatedDevice printers[3] = {SimulatedDevice(threePorts), SimulatedDevice(threePorts),
                                         SimulatedDevice(threePorts)};
};

TEST_F(AloneBesideAHungProcess, CostsOneWaitOfTheBoundAndThenBriefOnesAndNothingOnceItHasGone) {
    const auto discovery = [this] {
        std::vector<std::string> records =
            discoverAt(printers[0].address() + ";" + printers[1].address() + ";" + printers[2].address());
        std::ranges::sort(records);
        return records;
    };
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
    using Ending = BusyNeighbour::Ending;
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
        BusyNeighbour neighbour(lock, ending, 10000);
        const auto [held, heldTime] = timed(run);
        EXPECT_EQ(held, expected(free));
        // The first line or look-up waits a second; after it each waits only briefly, until the lock has been
        // let go.
        EXPECT_LT(heldTime, freeTime + 3s);

        // The hung one has gone, and one that is well keeps the lock busy: no line or look-up is lost.
        neighbour.letGo();
        const auto busyBefore = lines();
        EXPECT_EQ(run(), free);
        EXPECT_EQ(lines() - busyBefore, freeLines);
        EXPECT_TRUE(neighbour.isBusy());
        EXPECT_TRUE(neighbour.finish());
    }
}

} // namespace
} // namespace pyx::test
