// Long use. These run in a short form with all other tests, and at full length through scripts/soak.

#include "export/common/threads/Thread.h"
#include "tests/system/DiscoveryTest.h"
#include "tests/system/LifetimeTest.h"

#include <psapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using testing::AnyOf;
using testing::ElementsAre;

struct Scale {
    int jobsPerThread;
    int discoveries;
    int cycles;
    int jobsPerPrinter; ///< Of a print server's, after a tenth of that to warm up
};
const Scale scale = std::getenv("IP1_FULL_SOAK") ? Scale{40, 200, 200, 5'000} : Scale{2, 6, 4, 100};

/// The heap may grow by this much in all, for what the system keeps once it has needed it.
constexpr std::int64_t heapAllowance = 1024;

void expectBackAt(const Footprint& before, std::int64_t bytes) {
    const Footprint after;
    std::cout << "before: " << before << "\nafter:  " << after << '\n';
    expectNoGrowth(before, after, bytes);
}

/// What the process has committed for itself: the heaps, with their free blocks, and the rest.
std::int64_t privateBytes() {
    PROCESS_MEMORY_COUNTERS memory{};
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory));
    return static_cast<std::int64_t>(memory.PagefileUsage);
}

int randomBelow(std::size_t limit, std::mt19937& chance) {
    return static_cast<int>(chance() % limit);
}

/// The process's UDP ports, or the TCP ports on which it listens, as a list for the simulated device.
std::string openPorts(int type, int family) {
    std::string ports;
    for (const HANDLE handle : listHandles()) {
        const auto socket = reinterpret_cast<SOCKET>(handle);
        const auto option = [socket](int name) {
            int value = 0, size = sizeof value;
            getsockopt(socket, SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size);
            return value;
        };
        sockaddr_in6 local{}; // family and port lie at the same place in an IPv4 address
        int size = sizeof local;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
            local.sin6_family == family && option(SO_TYPE) == type &&
            (type == SOCK_DGRAM || option(SO_ACCEPTCONN)))
            ports += std::to_string(ntohs(local.sin6_port)) + ',';
    }
    return ports;
}

/// Many threads that print and query at once, at devices that misbehave.
class Storm {
public:
    static constexpr int threads = 32;

    explicit Storm(const Module& module) : module_(module) {
        const SimulatedDevice::Fields vices[deviceCount] = {
            {},
            {{"resetAfter", 150'000}, {"dropEvery", 3}},
            {{"stallAfter", 50'000}, {"receiveBuffer", 16'384}, {"reorder", true}},
            {{"readSize", 32'768}, {"readPauseMs", 1}, {"duplicate", true}, {"oversizedFirst", true}},
            {{"chatter", hex("A5 0003 00 04 01")}, {"dropParts", "1"}, {"keepWaiting", 2}},
            {{"duplicate", true}, {"reorder", true}, {"dropEvery", 7}},
        };
        for (SimulatedDevice::Fields options : vices) {
            options.insert(options.end(), {{"keep", 0}, {"answer", "abc"}, {"parts", 3}});
            devices_.emplace_back(options);
        }
        for (const std::size_t size : {1, 7'995, 100'000, 160'000, 300'001, 500'000, 700'000, 6'000'000}) {
            std::string bytes = pattern(size, size);
            const std::uint32_t crc = crc32(bytes);
            documents_.push_back({std::move(bytes), crc});
        }
    }

    void run() {
        Connection scan(module_, "scanData", recordOf(devices_[sound]));
        const std::uint32_t scanPort = listenForScans(scan);

        auto mischief = std::async(std::launch::async, &Storm::stallAndReset, this);
        auto stranger = std::async(std::launch::async, &Storm::sendRubbish, this);
        std::vector<std::future<void>> hosts;
        for (int host = 0; host < threads; ++host)
            hosts.push_back(std::async(std::launch::async, &Storm::work, this, host));
        for (const auto& host : hosts)
            host.wait();
        over_ = true;
        for (auto& host : hosts)
            host.get();
        mischief.get();
        stranger.get();

        // The listener has let no stranger in, and still serves its scanner.
        devices_[sound].run("connect", {{"port", scanPort}});
        devices_[sound].run("scan");
        EXPECT_THAT(scan.host.received.await(3).front(), testing::StartsWith("NEWFILE"));
    }

    /// Holds what the hosts were told against what the devices saw.
    void check() const {
        std::map<std::string, SimulatedDevice::Record> arrivals;
        for (const SimulatedDevice& device : devices_) {
            for (std::size_t index = 0, count = device.count("connection"); index < count; ++index) {
                if (const auto arrival = device.await("job", index); arrival.has("jobName"))
                    arrivals.emplace(arrival.text("jobName"), arrival);
            }
        }

        int delivered = 0, resets = 0, abandoned = 0;
        for (const Job& job : jobs_.all()) {
            SCOPED_TRACE("job " + job.name + ", status " + std::to_string(job.status));
            if (job.abandoned) {
                ++abandoned;
            } else if (const auto& arrival = arrivals.at(job.name); arrival.text("end") == "aborted") {
                ++resets;
                EXPECT_NE(job.status, 0u);
            } else {
                ++delivered;
                EXPECT_EQ(job.status, 0u);
                EXPECT_EQ(arrival.text("end"), "fin");
                EXPECT_EQ(arrival.text("violation"), "");
                EXPECT_EQ(arrival.number("length"), job.document->bytes.size());
                EXPECT_EQ(arrival.number("crc"), job.document->crc);
            }
        }

        std::size_t stalls = 0;
        for (const SimulatedDevice& device : devices_)
            stalls += device.count("stalled");
        const std::pair<const char*, std::size_t> figures[] = {
            {"jobs delivered", delivered},   {"jobs reset, and reported as failed", resets},
            {"jobs abandoned", abandoned},   {"stalls", stalls},
            {"queries answered", answered_}, {"queries timed out", unanswered_},
            {"pieces of rubbish", rubbish_}};
        for (const auto& [what, count] : figures) {
            std::cout << what << ": " << count << '\n';
            EXPECT_GT(count, 0u) << "the run was too tame: no " << what;
        }
    }

private:
    enum { sound, resetting, stalling, slow, chatty, moody, deviceCount };

    struct Document {
        std::string bytes;
        std::uint32_t crc;
    };
    struct Job {
        std::string name;
        const Document* document;
        bool abandoned;
        std::uint32_t status;
    };

    /// Whatever comes up a bidi stack must be one of the packets that the devices send.
    struct Listener : Connectable {
        void doAccept(Data& data) override {
            EXPECT_THAT(std::string(data.text()),
                        AnyOf(hex("A5 0004 A0 27 01") + "a", hex("A5 0004 A0 27 01") + "b",
                              hex("A5 0004 80 27 01") + "c", hex("A5 0005 40 FF 80 00 00")));
        }
    };

    void work(int host) {
        std::mt19937 chance(host);
        for (int round = 0; round < scale.jobsPerThread; ++round) {
            const int number = round * threads + host, index = (round + host) % deviceCount;
            const SimulatedDevice& device = devices_[index];
            const std::string shared =
                elements({{"Address", chance() % 4 ? device.address() : device.address6()}, {"Handle", "1"}});
            const std::string own = shared + elements({{"PortNumber", std::to_string(1 + host)}});
            {
                // The notice of the job's end goes to this connection, and races with its release.
                Connection bidi(module_, "bidi", own, &listeners_[index]);
                query(bidi);
                Job job{std::to_string(number), &documents_[randomBelow(documents_.size(), chance)],
                        /*abandoned=*/number % 13 == 0, 0};
                job.status = print(job, own, number + 1, 1 + randomBelow(200'000, chance));
                jobs_.add(job);
            }
            Connection bidi(module_, "bidi", shared, &listeners_[index]);
            query(bidi);
        }
    }

    void query(Connection& bidi) {
        ASSERT_EQ(bidi.open(), 0u);
        const std::uint32_t status = bidi.walk("bidiDataVisitor", statusQuery);
        EXPECT_THAT(status, AnyOf(ERROR_SUCCESS, ERROR_TIMEOUT));
        ++(status == 0 ? answered_ : unanswered_);
    }

    std::uint32_t print(const Job& job, const std::string& device, int id, std::size_t writeSize) const {
        Connection print(module_, "print", device);
        EXPECT_EQ(print.open(), 0u);
        std::uint32_t status = print.walk("jobHeaderVisitor", announcedJob(job.name, id));

        const std::string_view bytes = job.document->bytes;
        for (std::size_t at = 0; at < bytes.size() && status == 0;) {
            status = print.write(bytes.substr(at, writeSize));
            if (status == ERROR_TIMEOUT) // "endJob" tells a slow device from a lost one
                status = print.walk("endJob");
            else
                at += writeSize;
            if (job.abandoned && at > bytes.size() / 2)
                return print.close();
        }
        status = status ? status : print.walk("endJob");
        return status ? status : print.close();
    }

    void stallAndReset() const {
        devices_[stalling].await("stalled");
        for (std::mt19937 chance; !over_;) {
            for (const bool bad : {false, true}) {
                const auto mark = [&] { return bad ? 1000 + randomBelow(600'000, chance) : -1; };
                devices_[stalling].set({{"stallAfter", mark()}});
                devices_[moody].set({{"stallAfter", mark()}, {"resetAfter", mark()}});
                std::this_thread::sleep_for(1ms * randomBelow(300, chance));
            }
        }
        for (const int index : {stalling, moody})
            devices_[index].set({{"stallAfter", -1}, {"resetAfter", -1}});
    }

    void sendRubbish() {
        constexpr int pieces = 4;
        const SimulatedDevice stranger;
        for (int seed = 1; !over_; ++seed, std::this_thread::sleep_for(50ms)) {
            for (const auto& [type, family] :
                 {std::pair{SOCK_DGRAM, AF_INET}, {SOCK_DGRAM, AF_INET6}, {SOCK_STREAM, AF_INET}}) {
                const std::string ports = openPorts(type, family);
                stranger.run("rubbish",
                             {{"ports", ports},
                              {"count", pieces},
                              {"seed", seed},
                              {"tcp", type == SOCK_STREAM},
                              {"address", family == AF_INET ? computerAddress : computerAddress6}});
                rubbish_ += pieces * std::ranges::count(ports, ',');
            }
        }
    }

    const Module& module_;
    std::vector<SimulatedDevice> devices_;
    Listener listeners_[deviceCount];
    std::vector<Document> documents_;

    Inbox<Job> jobs_;
    std::atomic<std::size_t> answered_ = 0, unanswered_ = 0, rubbish_ = 0;
    std::atomic<bool> over_ = false;
};

using Soak = SystemTest;

TEST_F(Soak, ManyThreadsAreToldTheTruthAboutTheirJobsAmongBadDevicesAndRubbish) {
    registry.set(localKey + "Settings", "BidiTimeout", 200);
    registry.set(localKey + "Ip1\\Settings", "NbwTimeout", 100);
    Storm storm(module);
    storm.run();
    storm.check();
}

using DiscoverySoak = DiscoveryTest;

/// Not std::async, whose library makes itself an event, and keeps it, whenever two threads first meet in it.
struct BackgroundRun {
    BackgroundRun(Discoverer& with, const std::string& asked) : discoverer(with), request(asked) {
        thread.launch();
    }
    std::uint32_t run() { return result = discoverer.doDiscover(request); }

    Discoverer& discoverer;
    const std::string& request;
    std::uint32_t result = ERROR_IO_PENDING;
    Worker<BackgroundRun> thread{*this, &BackgroundRun::run};
};

TEST_F(DiscoverySoak, RunsThatAreCancelledAtRandomMomentsEndAndLeaveNothingBehind) {
    constexpr std::uint32_t fleetSize = 12;
    setTimeout("SlpMulticastDiscoveryTimeout", 20);
    restart();
    const SimulatedDevice fleet({{"fleet", fleetSize}}), heard({{"discoverable", true}}),
        silent({{"discoveryCopies", 0}});
    std::string everyone = heard.address();
    for (std::uint32_t member = 0; member < fleetSize; ++member)
        everyone += ';' + fleet.address(member);

    // None of these would end by itself.
    const std::string unicast = elements({{"DiscoveryMethod", "9200UnicastDiscoverer"}});
    const std::string requests[] = {
        unicast + elements({{"Address", everyone + ';' + silent.address()}}),
        unicast + elements({{"Ranges", fleet.address(0) + '-' + fleet.address(1000)}}),
        elements(
            {{"DiscoveryMethod", "hcpDiscoverer;slpDiscoverer;9200BroadcastDiscoverer;9200UnicastDiscoverer"},
             {"Ranges", heard.address() + '-' + heard.address()},
             {"Address", everyone}}),
    };

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(discoverAt(everyone).size(), fleetSize + 1);
    const std::chrono::microseconds wholeRun = (std::chrono::steady_clock::now() - start) / 1us * 1us;

    Discoverer& discoverer = *module.discoverer();
    std::mt19937 chance;
    std::size_t reported = 0;
    const auto runAndCancel = [&](const std::string& request) {
        const CollectingObserver observer(discoverer);
        BackgroundRun run(discoverer, request);
        std::this_thread::sleep_for(wholeRun * randomBelow(100, chance) / 100);

        // A cancel may come before the run has begun. One that follows a report has no such excuse.
        for (bool begun = false; !begun;) {
            begun = !observer.records.all().empty();
            EXPECT_EQ(discoverer.doCancelDiscovery(""), 0u);
            const std::size_t atCancel = observer.records.all().size();
            if (run.thread.wait(begun ? patience / 1ms : 250)) {
                EXPECT_LE(observer.records.all().size(), atCancel + 1); // the device in hand
                break;
            }
            EXPECT_FALSE(begun) << "the run has outlived its cancel";
        }
        run.thread.join();
        EXPECT_EQ(run.result, 0u);

        const auto addresses = valuesOf(observer.records.all(), vars::address);
        EXPECT_EQ(std::set(addresses.begin(), addresses.end()).size(), addresses.size());
        reported += addresses.size();
    };

    // The system makes some things on their first use, and keeps them.
    std::ranges::for_each(requests, runAndCancel);
    discoverer.doDiscover(elements({{"DiscoveryMethod", "slpDiscoverer"}, {"Address", heard.address()}}));
    discoverer.doDiscover(elements({{"DiscoveryMethod", "hcpDiscoverer"}, {"Address", heard.address()}}));
    const Footprint before;
    reported = 0;
    for (int round = 0; round < scale.discoveries; ++round)
        runAndCancel(requests[round % std::size(requests)]);
    std::cout << scale.discoveries << " runs reported " << reported << " devices before their cancels\n";
    EXPECT_EQ(discoverAt(everyone).size(), fleetSize + 1);
    expectBackAt(before, heapAllowance);
}

/// No module is loaded but by the test itself.
class SoakCycles : public testing::Test {
protected:
    SoakCycles() {
        registry.set(localKey + "Interpreters", "NPA", (Module::folder() / "ZT__npa.dll").string());
    }

    /// The first cycles do not count: the system makes some things on their first use, and keeps them.
    void repeat(const std::function<void()>& cycle, std::int64_t heapPerCycle) const {
        cycle();
        cycle();
        const Footprint before;
        for (int round = 0; round < scale.cycles && !HasFailure(); ++round)
            cycle();
        expectBackAt(before, heapAllowance + scale.cycles * heapPerCycle);
    }

    void initializeUseAndUninitialize(const Module& module) const {
        ASSERT_EQ(module.initialize(), 0u);
        const std::string record = discover(module);
        queryAndPrint(module, record);
        scan(module, record);
        // This failure is an exception inside the module, on a thread that will outlive it.
        EXPECT_NE(
            Connection(module, "print", elements({{"Address", computerAddress}, {"Handle", "1"}})).open(),
            0u);
        module.uninitialize();
    }

    PrivateRegistry registry;
    FakeFirewall firewall;
    /// Kept loaded: Wine's loses some bytes whenever it is unloaded.
    const OwnedLibrary winHttp{LoadLibraryA("winhttp.dll")};

private:
    std::string discover(const Module& module) const {
        const CollectingObserver observer(*module.discoverer());
        module.discoverer()->doDiscoverSpecific(recordOf(device_));
        return observer.records.all().at(0);
    }

    static void queryAndPrint(const Module& module, const std::string& record) {
        Connection bidi(module, "bidi", record), print(module, "print", record);
        ASSERT_EQ(bidi.open(), 0u);
        EXPECT_EQ(bidi.walk("bidiDataVisitor", statusQuery), 0u);

        ASSERT_EQ(print.open(), 0u);
        EXPECT_EQ(print.walk("jobHeaderVisitor", announcedJob("report", 1)), 0u);
        for (int page = 0; page < 3; ++page)
            EXPECT_EQ(print.write(pattern(20'000)), 0u);
        EXPECT_EQ(print.walk("endJob"), 0u);
        EXPECT_EQ(print.close(), 0u);
        EXPECT_EQ(bidi.host.notifications.await(1).front().getCode(), Notification::endOfJob);
    }

    void scan(const Module& module, const std::string& record) const {
        Connection control(module, "scanBidi", record), stream(module, "scanData", record),
            post(module, "scanHttpPost", record);
        ASSERT_EQ(control.open(), 0u);
        EXPECT_EQ(control.write("<Scan/>"), 0u);
        control.host.received.await(1);

        device_.run("connect", {{"port", listenForScans(stream)}});
        device_.run("scan");
        stream.host.received.await(3);

        ASSERT_EQ(post.open(), 0u);
        EXPECT_EQ(post.walk("httpPostVisitor", "scan"), 0u);
        EXPECT_THAT(post.host.received.all(), ElementsAre("OK"));
    }

    const SimulatedDevice device_{{"httpKeepAlive", false}}; // or Wine would keep the connection
};

/// A print server's use of four printers: on each, one job after another with true end of job, while
/// another thread polls the printer's status on the bidi connection that hears of the jobs' ends.
class PrintServer {
public:
    static constexpr int printers = 4;

    explicit PrintServer(const Module& module) {
        // Plain printers but for two, whose answers take a keep-waiting packet or three parts. The last is
        // reached over IPv6.
        const SimulatedDevice::Fields options[printers] = {{}, {{"keepWaiting", 1}}, {{"parts", 3}}, {}};
        for (int index = 0; index < printers; ++index)
            printers_.push_back(std::make_unique<Printer>(module, options[index], index == 3, nextJobId_));
    }

    /// So many jobs on each printer, at the same time. It returns once each job has been heard of.
    void print(int jobsEach) {
        for (const auto& printer : printers_)
            printer->start(jobsEach);
        for (const auto& printer : printers_)
            printer->finish();
    }

    void report() const {
        for (const auto& printer : printers_)
            printer->report();
    }

private:
    /// The host's layer of the printer's bidi connection. It keeps nothing of what comes up, but counts it,
    /// and knows which jobs are still to be heard of.
    class Printer : public Connectable {
    public:
        Printer(const Module& module, SimulatedDevice::Fields options, bool overIpv6,
                std::atomic<int>& nextJobId)
            : device_(withoutKeeping(std::move(options))),
              record_(elements(
                  {{"Address", overIpv6 ? device_.address6() : device_.address()}, {"Handle", "1"}})),
              family_(elements({{"ProtocolFamily", overIpv6 ? "IPv6" : "IPv4"}})), module_(module),
              nextJobId_(nextJobId), bidi_(module, "bidi", record_, this) {
            EXPECT_EQ(bidi_.open(), 0u);
        }

        void start(int jobs) {
            jobs_ = jobs;
            printed_ = false;
            printing_.start();
            polling_.start();
        }

        void finish() {
            printing_.join();
            polling_.join();
            std::unique_lock lock(mutex_);
            EXPECT_TRUE(heard_.wait_for(lock, SimulatedDevice::patience, [this] { return awaited_.empty(); }))
                << awaited_.size() << " jobs of " << device_.address() << " were not heard of";
        }

        void report() const {
            std::lock_guard lock(mutex_);
            std::cout << device_.address() << ": " << device_.count("job") << " jobs, " << notices_
                      << " notices, " << polls_ << " polls (" << timeouts_ << " timed out), " << keepWaiting_
                      << " keep-waiting packets\n";
            EXPECT_EQ(strayNotices_, 0u) << "notices for no job of this printer, or for one twice";
            EXPECT_EQ(failedJobs_, 0u);
        }

        using Connectable::doAccept;
        void doAccept(Notification& notice) override {
            const std::uint16_t jobId = ByteReader(notice.getPayload().bytes()).u16LittleEndian();
            std::lock_guard lock(mutex_);
            ++notices_;
            if (!awaited_.erase(jobId))
                ++strayNotices_;
            heard_.notify_all();
        }
        void doAccept(Data& data) override {
            if (data.text() == hex("A5 0005 40 FF 80 00 00"))
                ++keepWaiting_;
        }

    private:
        static SimulatedDevice::Fields withoutKeeping(SimulatedDevice::Fields options) {
            options.push_back({"keep", 0});
            return options;
        }

        std::uint32_t printJobs() {
            for (int job = 0; job < jobs_; ++job) {
                // Spooler ids run past 16 bits, so that job ids wrap during a long run.
                const int spoolerId = nextJobId_++;
                {
                    std::lock_guard lock(mutex_);
                    awaited_.insert(static_cast<std::uint16_t>(spoolerId));
                }
                Connection print(module_, "print", record_);
                std::uint32_t status = print.open();
                status = status ? status
                                : print.walk("jobHeaderVisitor", announcedJob("job", spoolerId) + family_);
                status = status ? status : print.write(pattern(1'000, static_cast<std::uint32_t>(spoolerId)));
                status = status ? status : print.walk("endJob");
                status = status ? status : print.close();
                failedJobs_ += status != 0;
            }
            printed_ = true;
            return 0;
        }

        std::uint32_t poll() {
            // Bounded even if the printing thread never ends.
            for (int poll = 0; !printed_ && poll < 100 * jobs_; ++poll) {
                const std::uint32_t status = bidi_.walk("bidiDataVisitor", statusQuery);
                EXPECT_THAT(status, AnyOf(ERROR_SUCCESS, ERROR_TIMEOUT));
                ++polls_;
                timeouts_ += status != 0;
                std::this_thread::sleep_for(2ms);
            }
            return 0;
        }

        const SimulatedDevice device_;
        const std::string record_;
        const std::string family_; ///< of the job's header
        const Module& module_;
        std::atomic<int>& nextJobId_;
        Connection bidi_;

        int jobs_ = 0;
        std::atomic<bool> printed_ = false;
        mutable std::mutex mutex_;
        std::condition_variable heard_;
        std::set<std::uint16_t> awaited_;            // guarded by mutex_
        std::size_t notices_ = 0, strayNotices_ = 0; // guarded by mutex_
        std::atomic<std::size_t> polls_ = 0, timeouts_ = 0, keepWaiting_ = 0, failedJobs_ = 0;
        Worker<Printer> printing_{*this, &Printer::printJobs}, polling_{*this, &Printer::poll};
    };

    std::atomic<int> nextJobId_ = 0x10000 - 3'000;
    std::vector<std::unique_ptr<Printer>> printers_;
};

// At full length under Wine, 20,000 jobs grew the heap by 960,000 bytes: 48 a job, for its registration,
// which stays until the last release of its bidi connection, so at most one for each of the 65,536 job ids.
// The process's private bytes grew by 1.5 MiB when this ran alone, and not at all after the other soaks.
// After shutdown the heap was back to the byte.
TEST_F(SoakCycles, AServersNoticesOfJobsOnPolledConnectionsKeepMemoryFlat) {
    constexpr std::int64_t flat = 2 << 20;
    const Module module;
    const auto serve = [&](const std::function<void(PrintServer&)>& use) {
        ASSERT_EQ(module.initialize(), 0u);
        {
            PrintServer server(module);
            use(server);
            server.report();
        }
        module.uninitialize();
    };
    // The system makes some things on their first use, and keeps them.
    serve([](PrintServer& server) { server.print(scale.jobsPerPrinter / 10); });

    const Footprint start;
    const std::int64_t privateAtStart = privateBytes();
    serve([&](PrintServer& server) {
        server.print(scale.jobsPerPrinter / 10);
        const Footprint warm;
        const std::int64_t privateWhenWarm = privateBytes();
        server.print(scale.jobsPerPrinter);
        expectBackAt(warm, flat);
        std::cout << "private bytes: " << privateWhenWarm << ", then " << privateBytes() << '\n';
    });
    expectBackAt(start, heapAllowance);
    std::cout << "private bytes: " << privateAtStart << ", then " << privateBytes() << '\n';
}

TEST_F(SoakCycles, StartUpUseAndShutdownLeaveNothingBehind) {
    const Module module;
    repeat([&] { initializeUseAndUninitialize(module); }, 0);
}

TEST_F(SoakCycles, NorDoLoadingAndUnloadingAroundThem) {
    constexpr std::int64_t listOfInterpreters =
        768; // like the libraries in it, it stays until the process ends
    repeat(
        [&] {
            initializeUseAndUninitialize(Module());
            EXPECT_EQ(GetModuleHandleA("ZT__ip1.dll"), nullptr);
        },
        listOfInterpreters);
}

} // namespace
} // namespace pyx::test
