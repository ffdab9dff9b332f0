// The module beside the suite's other processes, which take the locks of the handle table and of the log
// as every process that shares them may: for long, for good, or until they die. What a host sees of them
// is checked here: how many handles and log lines they cost, how long the module waits, and whether a
// host that unloads the module lives on.

#include "tests/support/CollectingObserver.h"
#include "tests/system/SystemTest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

/// A module that waits up to this long for a lock goes without it.
constexpr milliseconds bound{1000};
/// What a look-up or a run of log lines may cost beyond itself, once the module knows a lock is held.
constexpr milliseconds brief{500};
/// What the slowest of these machines adds to a wait on top of what it is meant to last.
constexpr milliseconds slack{600};

enum class Lock { table, log };

const char* nameOf(Lock lock) {
    return lock == Lock::table ? "table" : "log";
}

const char* titleOf(Lock lock) {
    return lock == Lock::table ? "Table" : "Log";
}

/// A named event that other processes set or wait for.
class SharedEvent {
public:
    SharedEvent()
        : name_("Ip1Neighbours" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++made_)),
          handle_(CreateEventA(nullptr, TRUE, FALSE, name_.c_str())) {
        if (!handle_)
            throw std::runtime_error("cannot make the event " + name_);
    }

    const std::string& name() const { return name_; }
    HANDLE handle() const { return handle_.get(); }
    void set() const { SetEvent(handle_.get()); }
    bool wait(milliseconds limit) const {
        return WaitForSingleObject(handle_.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }

private:
    static inline std::atomic<int> made_ = 0;
    std::string name_;
    OwnedHandle handle_;
};

/// A program of this folder, started with the given arguments; killed if it still runs when this goes.
/// What it writes to its standard output goes into a file of its own.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments) {
        std::string line = "\"" + (programFolder() / program).string() + "\"";
        for (const std::string& argument : arguments)
            line += " \"" + argument + "\"";

        output_ = std::filesystem::temp_directory_path() / (program + std::to_string(GetCurrentProcessId()) +
                                                            "_" + std::to_string(++started_) + ".out");
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const OwnedHandle file =
            ownFile(CreateFileW(output_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            throw std::runtime_error("cannot make " + output_.string());

        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = startup.hStdError = file.get();
        PROCESS_INFORMATION started{};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &started))
            throw std::runtime_error("cannot start " + line);
        CloseHandle(started.hThread);
        process_.reset(started.hProcess);
    }

    Child(const Child&) = delete;

    ~Child() {
        kill();
        std::error_code ignored;
        std::filesystem::remove(output_, ignored);
    }

    /// The exit code, once it has ended within the limit.
    std::optional<DWORD> wait(milliseconds limit) const {
        DWORD code = 0;
        if (WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_.get(), &code))
            return std::nullopt;
        return code;
    }

    bool isRunning() const { return !wait(0ms); }
    HANDLE handle() const { return process_.get(); }

    void kill() const {
        if (isRunning()) {
            TerminateProcess(process_.get(), 9);
            wait(patience);
        }
    }

    std::string output() const {
        std::ostringstream text;
        text << std::ifstream(output_, std::ios::binary).rdbuf();
        return text.str();
    }

private:
    static inline std::atomic<int> started_ = 0;
    std::filesystem::path output_;
    OwnedHandle process_;
};

/// Another process of the suite that takes one of the shared locks. It holds it once, for good unless
/// told otherwise, or, when busy, takes it back to back for a while.
class Neighbour {
public:
    struct Options {
        Lock lock = Lock::table;
        int busy = 0;                       ///< Holds back to back; 0 holds once.
        int shortest = 150, longest = 220;  ///< How long a busy one keeps the lock each time.
        bool dies = false;                  ///< Ends holding the lock when `stop` is set.
        const SharedEvent* after = nullptr; ///< Takes the lock only once this is set.
    };

    explicit Neighbour(const Options& options) : child_("zt__neighbour.exe", arguments(options)) {}

    /// Once it holds the lock, or, when busy, has held it once.
    void awaitHold() const {
        if (!held_.wait(patience))
            throw std::runtime_error("the neighbour did not get the lock");
    }

    /// Lets go, or dies holding the lock, or stops being busy.
    void stop() const { stop_.set(); }
    void kill() const { child_.kill(); }
    const SharedEvent& held() const { return held_; }
    const SharedEvent& stopper() const { return stop_; }

    /// 0 once it let go, or was busy until told to stop; 2 if it ran out of holds before; 3 if it died
    /// holding the lock; 9 if it was killed.
    std::optional<DWORD> exitCode() const { return child_.wait(patience); }

private:
    std::vector<std::string> arguments(const Options& options) const {
        std::vector<std::string> list{std::string("lock=") + nameOf(options.lock), "held=" + held_.name(),
                                      "until=" + stop_.name()};
        if (options.busy > 0) {
            list.push_back("busy=" + std::to_string(options.busy));
            list.push_back("shortest=" + std::to_string(options.shortest));
            list.push_back("longest=" + std::to_string(options.longest));
        }
        if (options.dies)
            list.push_back("end=die");
        if (options.after)
            list.push_back("after=" + options.after->name());
        return list;
    }

    SharedEvent held_, stop_;
    Child child_;
};

/// Several busy neighbours at once; they stop when this goes.
class BusyNeighbours {
public:
    BusyNeighbours(Lock lock, int count, int shortest = 150, int longest = 220) {
        for (int made = 0; made < count; ++made)
            all_.push_back(std::make_unique<Neighbour>(
                Neighbour::Options{.lock = lock, .busy = 1000, .shortest = shortest, .longest = longest}));
        for (const auto& neighbour : all_)
            neighbour->awaitHold();
    }

    ~BusyNeighbours() { stop(); }

    /// Stops them, and tells whether each was still busy until then.
    bool stop() {
        for (const auto& neighbour : all_)
            neighbour->stop();
        bool busy = true;
        for (const auto& neighbour : all_)
            busy = neighbour->exitCode() == 0u && busy;
        return busy;
    }

private:
    std::vector<std::unique_ptr<Neighbour>> all_;
};

int count(const std::string& text, const std::string& part) {
    int found = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++found;
    return found;
}

/// The log line that each look-up of an entered address writes once.
constexpr char refinedLine[] = "Ip1UnverifiedRefiner::doRefine";

/// The module in this process, with the log on, and its look-ups of entered addresses.
class NeighboursTest : public SystemTest {
protected:
    NeighboursTest() {
        registry.turnLogOn();
        registry.bequeath(); // the neighbours list the same table
    }

    struct LookUp {
        std::uint32_t handle; ///< 0 when none came.
        milliseconds took;
    };

    /// One discovery of an entered address: one look-up in the table, and the log lines of a run.
    LookUp lookUp() {
        CollectingObserver observer(*module.discoverer());
        const auto began = std::chrono::steady_clock::now();
        module.discoverer()->doDiscover(
            elements({{"DiscoveryMethod", "unverifiedDiscoverer"},
                      {"UnverifiedAddress", "192.0.2." + std::to_string(++lookUps_)},
                      {"PortType", "Lpt1"}}));
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began);
        std::smatch handle;
        for (const std::string& record : observer.records.all())
            if (std::regex_search(record, handle, std::regex("<Handle>([0-9]+)</Handle>")))
                return {static_cast<std::uint32_t>(std::stoul(handle[1])), took};
        return {0, took};
    }

    /// Look-ups one after another, with what they cost.
    struct Run {
        int withoutHandle = 0;
        int linesLost = 0;
        milliseconds longest{0};
        std::string times;
    };

    Run lookUps(int howMany) {
        Run run;
        const int linesBefore = count(registry.log(), refinedLine);
        for (int made = 0; made < howMany; ++made) {
            const LookUp done = lookUp();
            run.withoutHandle += done.handle == 0;
            run.longest = std::max(run.longest, done.took);
            run.times += std::to_string(done.took.count()) + (done.handle == 0 ? "ms(0) " : "ms ");
        }
        run.linesLost = howMany - (count(registry.log(), refinedLine) - linesBefore);
        return run;
    }

    int lookUps_ = 0;
};

// Busy neighbours that take the lock back to back, each keeping it longer than a tenth of a second, as one
// that lists a full table does: a look-up or a log line that queues for the lock has it within the bound
// when the queue is served in turn, however many wait and however long each holds.

struct Crowd {
    Lock lock;
    int neighbours;
    int lookUps;
};

std::ostream& operator<<(std::ostream& out, const Crowd& crowd) {
    return out << crowd.neighbours << " of the " << nameOf(crowd.lock) << ", " << crowd.lookUps
               << " look-ups";
}

class AloneBusyNeighbours : public NeighboursTest, public testing::WithParamInterface<Crowd> {};

TEST_P(AloneBusyNeighbours, CostNoHandleAndNoLogLine) {
    const Crowd crowd = GetParam();
    const milliseconds alone = lookUp().took;

    BusyNeighbours neighbours(crowd.lock, crowd.neighbours);
    const Run run = lookUps(crowd.lookUps);
    ASSERT_TRUE(neighbours.stop()) << "a neighbour ran out of holds before the look-ups ended";

    std::cout << "[ figures  ] alone " << alone.count() << " ms; beside " << crowd.neighbours
              << " busy holders of the " << nameOf(crowd.lock) << ": " << run.times << "\n";
    EXPECT_EQ(run.withoutHandle, 0) << run.times;
    EXPECT_EQ(run.linesLost, 0) << run.times;
}

INSTANTIATE_TEST_SUITE_P(, AloneBusyNeighbours,
                         testing::Values(Crowd{Lock::table, 2, 10}, Crowd{Lock::table, 3, 10},
                                         Crowd{Lock::log, 2, 2}, Crowd{Lock::log, 3, 1}),
                         [](const auto& crowd) {
                             return std::string(titleOf(crowd.param.lock)) + "Of" +
                                    std::to_string(crowd.param.neighbours);
                         });

// A neighbour that hangs holding a lock costs the module one bounded wait, and brief ones after it, also
// again after a restart; once it lets go, dies or is killed, neighbours that are well cost nothing, also
// busy ones that keep the lock long.

enum class End { letsGo, dies, killed };

struct Outage {
    Lock lock;
    End end;
};

std::ostream& operator<<(std::ostream& out, const Outage& outage) {
    const char* ends[] = {"lets go", "dies", "is killed"};
    return out << "a hung holder of the " << nameOf(outage.lock) << " that "
               << ends[static_cast<int>(outage.end)];
}

class AloneHungNeighbour : public NeighboursTest, public testing::WithParamInterface<Outage> {};

TEST_P(AloneHungNeighbour, CostsOneBoundedWaitAndNothingOnceItHasGone) {
    const Outage outage = GetParam();
    const milliseconds alone = lookUp().took;

    auto hung =
        std::make_unique<Neighbour>(Neighbour::Options{.lock = outage.lock, .dies = outage.end == End::dies});
    hung->awaitHold();
    const LookUp first = lookUp();
    const Run later = lookUps(2);
    restart();
    const LookUp firstAfterRestart = lookUp();
    const Run laterAfterRestart = lookUps(1);

    if (outage.end == End::killed)
        hung->kill();
    else
        hung->stop();
    EXPECT_EQ(hung->exitCode(), outage.end == End::dies ? 3u : outage.end == End::killed ? 9u : 0u);

    std::cout << "[ figures  ] alone " << alone.count() << " ms; hung " << nameOf(outage.lock) << ": first "
              << first.took.count() << " ms, then " << later.times << "; after a restart "
              << firstAfterRestart.took.count() << " ms, then " << laterAfterRestart.times << "\n";
    EXPECT_LT(first.took, alone + bound + slack);
    EXPECT_LT(later.longest, alone + brief) << later.times;
    EXPECT_LT(firstAfterRestart.took, alone + bound + slack);
    EXPECT_LT(laterAfterRestart.longest, alone + brief) << laterAfterRestart.times;

    // A holder that keeps the lock a few milliseconds at a time, as most do.
    Run quick;
    {
        BusyNeighbours neighbours(outage.lock, 1, 2, 10);
        quick = lookUps(outage.lock == Lock::table ? 10 : 3);
        EXPECT_TRUE(neighbours.stop());
    }
    // Two that keep it long, back to back.
    Run slow;
    {
        BusyNeighbours neighbours(outage.lock, 2);
        slow = lookUps(outage.lock == Lock::table ? 6 : 1);
        EXPECT_TRUE(neighbours.stop());
    }
    std::cout << "[ figures  ] once it has gone, beside a quick holder: " << quick.times
              << "; beside two slow ones: " << slow.times << "\n";
    EXPECT_EQ(quick.withoutHandle, 0) << quick.times;
    EXPECT_EQ(quick.linesLost, 0) << quick.times;
    EXPECT_EQ(slow.withoutHandle, 0) << slow.times;
    EXPECT_EQ(slow.linesLost, 0) << slow.times;
}

std::string outageName(const testing::TestParamInfo<Outage>& outage) {
    const char* ends[] = {"LetsGo", "Dies", "IsKilled"};
    return std::string(titleOf(outage.param.lock)) + ends[static_cast<int>(outage.param.end)];
}

INSTANTIATE_TEST_SUITE_P(, AloneHungNeighbour,
                         testing::Values(Outage{Lock::table, End::letsGo}, Outage{Lock::table, End::dies},
                                         Outage{Lock::table, End::killed}, Outage{Lock::log, End::letsGo},
                                         Outage{Lock::log, End::dies}, Outage{Lock::log, End::killed}),
                         outageName);

// A host of its own, in a process of its own, loads the module, has it log and look up beside a neighbour
// that holds a lock past the module's bound, and unloads it, with TransportUninitialize before or without
// it, at each moment of the neighbour's hold. FreeLibrary returns at once, the host lives on while the
// neighbour lets go or ends, and loads the module again. A hang shows as a host that does not end, a fault
// as its exit code.

enum class Moment {
    beforeItHolds,   ///< unloaded before the neighbour takes the lock, which it then keeps past the bound
    whenAWaitRanOut, ///< just after a look-up that waited out the bound; the neighbour lets go later
    whenAWaitRanOutThenDies, ///< the same, and the neighbour dies holding the lock
    afterBriefWaits,         ///< after a wait that ran out and brief ones; the neighbour lets go later
    afterItLetGo,            ///< the neighbour held past the bound and let go before the unload
    afterItDied,            ///< the neighbour held past the bound and died holding the lock before the unload
    whileItHangsThenKilled, ///< the neighbour hangs, and is killed after the unload
};

struct Unload {
    Lock lock;
    bool uninitializeFirst;
    Moment moment;
};

const char* momentName(Moment moment) {
    const char* names[] = {"BeforeItHolds", "WhenAWaitRanOut", "WhenAWaitRanOutThenItDies", "AfterBriefWaits",
                           "AfterItLetGo",  "AfterItDied",     "WhileItHangsThenItIsKilled"};
    return names[static_cast<int>(moment)];
}

std::ostream& operator<<(std::ostream& out, const Unload& unload) {
    return out << "the " << nameOf(unload.lock) << (unload.uninitializeFirst ? ", uninitialised first" : "")
               << ", " << momentName(unload.moment);
}

class AloneUnloadingHost : public testing::TestWithParam<Unload> {
protected:
    AloneUnloadingHost() {
        registry.turnLogOn();
        registry.bequeath();
    }

    PrivateRegistry registry;
};

TEST_P(AloneUnloadingHost, LivesOnAndLoadsTheModuleAgain) {
    const Unload unload = GetParam();
    const Moment moment = unload.moment;
    const bool dies = moment == Moment::whenAWaitRanOutThenDies || moment == Moment::afterItDied;
    SharedEvent go, killNow;
    Neighbour neighbour({.lock = unload.lock, .dies = dies, .after = &go});

    std::vector<std::string> steps{"module=" + (Module::folder() / "ZT__ip1.dll").string(), "load", "init",
                                   "lookup"};
    const auto add = [&](std::initializer_list<std::string> more) { steps.insert(steps.end(), more); };
    const std::string takes = "signal=" + go.name(), holds = "wait=" + neighbour.held().name(),
                      letsGo = "signal=" + neighbour.stopper().name();
    const auto unloadNow = [&] {
        if (unload.uninitializeFirst)
            add({"uninit"});
        add({"free"});
    };
    switch (moment) {
    case Moment::beforeItHolds:
        unloadNow();
        add({takes, holds, "sleep=1500", letsGo, "sleep=2000"});
        break;
    case Moment::whenAWaitRanOut:
    case Moment::whenAWaitRanOutThenDies:
        add({takes, holds, "lookup"});
        unloadNow();
        add({"sleep=500", letsGo, "sleep=2500"});
        break;
    case Moment::afterBriefWaits:
        add({takes, holds, "lookup", "lookup", "lookup"});
        unloadNow();
        add({"sleep=500", letsGo, "sleep=2500"});
        break;
    case Moment::afterItLetGo:
    case Moment::afterItDied:
        add({takes, holds, "lookup", letsGo, "sleep=1000"});
        unloadNow();
        add({"sleep=2500"});
        break;
    case Moment::whileItHangsThenKilled:
        add({takes, holds, "lookup"});
        unloadNow();
        add({"signal=" + killNow.name(), "sleep=2500"});
        break;
    }
    add({"load", "init", "lookup", "uninit", "free"});

    Child host("zt__unloading_host.exe", steps);
    milliseconds hostLeft = 20s;
    if (moment == Moment::whileItHangsThenKilled) {
        const HANDLE either[] = {killNow.handle(), host.handle()};
        const DWORD waited = WaitForMultipleObjects(2, either, FALSE, static_cast<DWORD>(hostLeft.count()));
        if (waited == WAIT_OBJECT_0)
            neighbour.kill();
        else if (waited == WAIT_TIMEOUT)
            hostLeft = 0ms; // stuck before it got there
    }
    const std::optional<DWORD> exit = host.wait(hostLeft);
    const std::string output = host.output();
    std::cout << "[ figures  ] " << std::regex_replace(output, std::regex("\r?\n"), "; ") << "\n";
    ASSERT_TRUE(exit) << "the host hangs; what it did:\n" << output;
    ASSERT_EQ(*exit, 0u) << std::hex << "the host ended with " << *exit << "; what it did:\n" << output;

    const std::regex freed("free ([0-9]+)");
    int frees = 0;
    for (auto line = std::sregex_iterator(output.begin(), output.end(), freed);
         line != std::sregex_iterator(); ++line, ++frees)
        EXPECT_LT(std::stoi((*line)[1]), 1000) << "FreeLibrary took that long:\n" << output;
    EXPECT_EQ(frees, 2) << output;
    const std::string again = output.substr(output.rfind("\nload "));
    std::smatch last;
    ASSERT_TRUE(std::regex_search(again, last,
                                  std::regex("init [0-9]+ result=([0-9]+)\r?\nlookup [0-9]+ "
                                             "handle=([0-9a-z]+)\r?\nuninit")))
        << output;
    EXPECT_EQ(last[1], "0") << "the module loaded again does not start:\n" << output;
    EXPECT_NE(last[2], "0") << "the module loaded again gives no handle:\n" << output;
    EXPECT_NE(last[2], "none") << "the module loaded again gives no handle:\n" << output;
    EXPECT_EQ(neighbour.exitCode(), dies ? 3u : moment == Moment::whileItHangsThenKilled ? 9u : 0u);
}

std::vector<Unload> everyUnload() {
    std::vector<Unload> all;
    for (const Lock lock : {Lock::table, Lock::log})
        for (const bool uninitializeFirst : {true, false})
            for (int moment = 0; moment <= static_cast<int>(Moment::whileItHangsThenKilled); ++moment)
                all.push_back({lock, uninitializeFirst, static_cast<Moment>(moment)});
    return all;
}

std::string unloadName(const testing::TestParamInfo<Unload>& unload) {
    return std::string(titleOf(unload.param.lock)) +
           (unload.param.uninitializeFirst ? "Uninitialized" : "Left") + momentName(unload.param.moment);
}

INSTANTIATE_TEST_SUITE_P(, AloneUnloadingHost, testing::ValuesIn(everyUnload()), unloadName);

} // namespace
} // namespace pyx::test
