// Drives the built module through its exports, with logging off. Times under Wine mean little by
// themselves, so each case takes turns with a baseline, and what counts is the ratio of their medians.

#include "bench/BareSocket.h"
#include "tests/support/Module.h"
#include "tests/support/PrivateRegistry.h"
#include "tests/support/SimulatedDevice.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <future>

namespace pyx::bench {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

struct Scale {
    int rounds;
    std::size_t streamSize;
    std::size_t longJobSize;
    int queries;
    std::uint32_t fleet;
};
// The sizes are multiples of the largest write, 1 MiB, so the printing loops send exactly the job
// size.
constexpr Scale full{5, 128 * MiB, 1024 * MiB, 2000, 1000};
constexpr Scale quick{1, 4 * MiB, 32 * MiB, 50, 100}; // only shows that everything still runs

void require(bool condition, const char* what) {
    if (!condition)
        throw std::runtime_error(what);
}

// The default end is evaluated at each call, after the action. discover() passes an earlier moment
// instead.
double secondsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double>(end - start).count();
}

template <class Action>
double secondsFor(Action action) {
    const auto start = Clock::now();
    action();
    return secondsSince(start);
}

/// The module as a fresh installation has it.
struct Installation {
    Installation() {
        registry.set(localKey + "Interpreters", "NPA", (Module::folder() / "ZT__npa.dll").string());
        registry.set(sharedKey + "Ip1\\Settings", "9200UnicastDiscoveryTimeout", 1500);
        require(module.initialize() == 0, "the module did not start");
    }

    // Declared before the module, so the registry is in place before the module is built and goes
    // only after it.
    PrivateRegistry registry;
    Module module;
};

/// A host that only counts what comes up, so that the time measured is the module's.
class CountingHost : public Connectable {
public:
    // Puts itself on top of the connection's stack. The expected count must be exact: it is
    // unsigned, so a step past 0 would wrap round and never complete.
    CountingHost(Connection& connection, std::size_t expectedBytes) : missing_(expectedBytes) {
        connection.top.setSide(sideA, this);
    }

    void doAccept(Data& data) override {
        // Counts down to 0: with 100 bytes expected, pieces of 60 and 40 leave 40, then 0. Empty
        // data is skipped, because after the last byte it would find 0 again and set the promise a
        // second time, which throws.
        if (!data.isEmpty() && (missing_ -= data.getLength()) == 0)
            complete_.set_value();
    }
    // Call it once per host, since a promise gives out its future only once.
    void await() {
        require(complete_.get_future().wait_for(patience) == std::future_status::ready, "bytes are missing");
    }

private:
    std::size_t missing_;
    std::promise<void> complete_;
};

std::string recordOf(const SimulatedDevice& device) {
    return elements({{"Address", device.address()}, {"Handle", "1"}});
}

// Runs the baseline and the module in turn, so that a slow spell of the machine tends to touch
// both. The goal is merely printed: a missed one does not fail the run.
template <class Measure, class MeasureBaseline>
void compare(const char* name, const char* unit, const char* goal, int rounds, Measure measure,
             MeasureBaseline baseline) {
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        theirs.push_back(baseline());
        ours.push_back(measure());
    }
    const auto median = [](std::vector<double>& values) {
        std::ranges::sort(values);
        // With 5 rounds this is index 2, the middle one; with 1 round it is index 0. An even count
        // would give the upper of the two middle values. At least one round is needed.
        return values[values.size() / 2];
    };
    std::printf("| %s | %.0f %s | %.0f %s | %.2f | %s |\n", name, median(ours), unit, median(theirs), unit,
                median(ours) / median(theirs), goal);
}

SimulatedDevice makeSink() {
    return SimulatedDevice({{"sink", true}, {"header", false}});
}

double printThroughModule(const Module& module, std::size_t jobSize, std::size_t writeSize) {
    const SimulatedDevice printer = makeSink();
    Connection connection(module, "print", recordOf(printer));
    require(connection.open() == 0, "no connection");
    const std::string block = pattern(writeSize);

    // Making the device, the connection and the block stays outside the clock. Ending the job and
    // closing stay inside, because a write may return before its bytes have been delivered.
    const double seconds = secondsFor([&] {
        for (std::size_t sent = 0; sent < jobSize; sent += writeSize)
            require(connection.write(block) == 0, "a write failed");
        require(connection.walk("endJob") == 0 && connection.close() == 0, "the job failed");
    });
    // Strictly more than the job size, since the packet headers count as received too.
    require(printer.await("job").number("received") > static_cast<std::int64_t>(jobSize), "the job is short");
    return static_cast<double>(jobSize) / MiB / seconds;
}

/// The same packets as the module makes of those writes, made beforehand.
double printBare(std::size_t jobSize, std::size_t writeSize) {
    // A packet carries up to 7995 bytes of the job after 5 of header. A write of 64 KiB thus takes
    // 9 packets: 8 full ones hold 63960 bytes, and the last holds the other 1576.
    constexpr std::size_t header = 5, payload = 8000 - header;
    const SimulatedDevice printer = makeSink();
    const auto socket = BareSocket::connectedTo(SOCK_STREAM, printer.address(), 9400);
    const std::string packet = pattern(header + payload);

    return static_cast<double>(jobSize) / MiB / secondsFor([&] {
               for (std::size_t sent = 0; sent < jobSize; sent += writeSize) {
                   // Packets are cut anew for each write, so the short last one recurs and smaller
                   // writes cost more headers.
                   for (std::size_t at = 0; at < writeSize; at += payload)
                       socket.send({packet.data(), header + std::min(payload, writeSize - at)});
               }
               // Inside the clock, so that the baseline too is timed until the device has read
               // everything.
               socket.finish();
           });
}

const std::string statusQuery = hex("A5 00 03 10 27 01");

/// Each answer says something new: one that says what a recent one said waits a grace for anything newer.
double queryThroughModule(const Module& module, int queries) {
    const SimulatedDevice printer({{"countAnswers", true}});
    Connection connection(module, "bidi", recordOf(printer));
    std::size_t answers = 0;
    // Adds up the exact bytes that CountingHost will wait for. An answer is the 6 bytes of the
    // query, "ready " and the number: 13 bytes for query 1, 14 for query 10. A change to the
    // device's wording must be matched here.
    for (int query = 1; query <= queries; ++query)
        answers += (statusQuery + "ready " + std::to_string(query)).size();
    CountingHost host(connection, answers);
    require(connection.open() == 0, "no connection");

    const double seconds = secondsFor([&] {
        for (int query = 0; query < queries; ++query)
            require(connection.walk("bidiDataVisitor", statusQuery) == 0, "a query failed");
    });
    // Outside the clock: it checks that the answers came up in full. Closing follows while the
    // host still exists, because the host, declared later, is destroyed before the connection.
    host.await();
    connection.close();
    return seconds * 1e6 / queries;
}

double queryBare(int queries) {
    const SimulatedDevice printer;
    const auto socket = BareSocket::connectedTo(SOCK_DGRAM, printer.address(), 9300);
    const std::string frame = hex("01 00 00 29 00 00 00 00") + statusQuery;

    // One query is three datagrams: the frame goes out, the reply comes in, and six bytes go back
    // that repeat bytes 2 to 5 of the reply. The factor 1e6 / queries gives microseconds per
    // query.
    return 1e6 / queries * secondsFor([&] {
               for (int query = 0; query < queries; ++query) {
                   char reply[8192];
                   socket.send(frame);
                   socket.receive(reply, sizeof reply);
                   socket.send("\x01\x03" + std::string(reply + 2, 4));
               }
           });
}

/// A scanner that streams about `size` bytes to a port, while `receive` takes them all.
class Scan {
public:
    explicit Scan(std::size_t size) : blocks_(size / blockSize) {}

    // Each block comes with 18 bytes more, and two further pieces of 18 belong to the stream. For
    // 4 MiB that is 64 blocks, so 64 * 65554 + 36 = 4195492 bytes. Both receivers stop at exactly
    // this count.
    std::size_t length() const { return blocks_ * (blockSize + lineSize) + 2 * lineSize; }

    template <class Receive>
    double throughput(std::uint32_t port, Receive receive) const {
        // The scanner is told to connect before the clock starts, so the port must be listening by
        // now.
        scanner.run("connect", {{"port", port}});
        return static_cast<double>(length()) / MiB / secondsFor([&] {
                   scanner.start("scan", {{"blocks", blocks_}, {"blockSize", blockSize}});
                   receive();
               });
    }

    const SimulatedDevice scanner;

private:
    static constexpr std::size_t blockSize = 64 * KiB, lineSize = 18;
    std::size_t blocks_;
};

double scanThroughModule(const Module& module, std::size_t size) {
    const Scan scan(size);
    Connection connection(module, "scanData", recordOf(scan.scanner));
    CountingHost host(connection, scan.length());
    Data where;
    // The order matters: the stack is opened, then given its address, and only then asked for the
    // port on which it listens.
    require(connection.open() == 0 &&
                connection.walk("setIpInfoVisitor", elements({{"IpAddress", "0"}})) == 0 &&
                connection.walk("getIpInfoVisitor", &where) == 0,
            "nothing listens");

    const double throughput =
        scan.throughput(findLong(where.text(), vars::portNumber).value_or(0), [&] { host.await(); });
    connection.close();
    return throughput;
}

double scanBare(std::size_t size) {
    const Scan scan(size);
    const auto listener = BareSocket::listeningOn(computerAddress);
    // The accept can wait until here, because the listener's backlog holds the scanner's
    // connection meanwhile.
    return scan.throughput(listener.port(), [&] {
        const BareSocket stream = listener.accept();
        char buffer[4096];
        // A receive may return less than a full buffer, so the loop counts bytes. A result of 0
        // means that the stream ended early.
        for (std::size_t missing = scan.length(), got = 0; missing > 0; missing -= got)
            require((got = stream.receive(buffer, sizeof buffer)) > 0, "bytes are missing");
    });
}

/// The time to the last report, per device. Refining goes on beside the fixed wait, which so stays out of it.
double discover(std::uint32_t devices) {
    // Declared before the installation and never detached, so it must outlive the module, which it
    // does by being destroyed last.
    struct Counter : Observer {
        void update(const std::string&) override {
            ++found;
            last = Clock::now();
        }
        std::uint32_t found = 0;
        Clock::time_point last;
    } counter;

    const Installation fresh;
    const SimulatedDevice fleet({{"fleet", devices}});
    fresh.module.discoverer()->attach(&counter);
    const auto start = Clock::now();
    // The range includes both ends: 1000 devices are addresses 0 to 999. A fleet must therefore
    // have at least one device.
    fresh.module.discoverer()->doDiscover(
        elements({{"DiscoveryMethod", "9200UnicastDiscoverer"},
                  {"Ranges", fleet.address(0) + "-" + fleet.address(devices - 1)}}));
    // Counts reports, not distinct devices, so one reported twice fails the run as well, unless
    // another is missing.
    require(counter.found == devices, "devices were missed");
    return secondsSince(start, counter.last) * 1e6 / devices;
}

double peakMemoryAfterPrinting(const Module& module, std::size_t jobSize) {
    printThroughModule(module, jobSize, MiB);
    PROCESS_MEMORY_COUNTERS memory{};
    require(GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) &&
                memory.PeakWorkingSetSize > 0,
            "memory cannot be measured");
    // The peak belongs to the whole process, including this program's own buffers, not to the
    // module alone.
    return static_cast<double>(memory.PeakWorkingSetSize) / MiB;
}

void measureConnections(const Scale& scale) {
    const Installation installation;
    const Module& module = installation.module;

    // First, because a peak never comes down again.
    const double shortJob = peakMemoryAfterPrinting(module, 16 * MiB);
    // This peak can only equal or exceed the first, so the difference is what the longer job
    // added.
    const double longJob = peakMemoryAfterPrinting(module, scale.longJobSize);
    std::printf("| peak memory printing %u MiB, against 16 MiB | %.1f MiB | %.1f MiB | %+.1f MiB | at most "
                "+4 MiB |\n",
                static_cast<unsigned>(scale.longJobSize / MiB), longJob, shortJob, longJob - shortJob);

    const auto comparePrinting = [&](const char* name, const char* goal, std::size_t writeSize) {
        compare(
            name, "MiB/s", goal, scale.rounds,
            [&] { return printThroughModule(module, scale.streamSize, writeSize); },
            [&] { return printBare(scale.streamSize, writeSize); });
    };
    comparePrinting("wrapped print job, 1 MiB writes", "at least 0.85", MiB);
    comparePrinting("wrapped print job, 64 KiB writes", "at least 0.80", 64 * KiB);
    compare(
        "NPA-NT status query, a new answer each time", "µs", "at most 2.0", scale.rounds,
        [&] { return queryThroughModule(module, scale.queries); }, [&] { return queryBare(scale.queries); });
    compare(
        "scan stream of 64 KiB blocks", "MiB/s", "at least 0.85", scale.rounds,
        [&] { return scanThroughModule(module, scale.streamSize); },
        [&] { return scanBare(scale.streamSize); });
}

// The baseline here is the module itself with a tenth of the fleet. A ratio near 1 means that the
// cost per device does not grow with their number.
void measureDiscovery(const Scale& scale) {
    const std::string name = "unicast discovery per device, " + std::to_string(scale.fleet) + " against " +
                             std::to_string(scale.fleet / 10);
    compare(
        name.c_str(), "µs", "at most 1.3", scale.rounds, [&] { return discover(scale.fleet); },
        [&] { return discover(scale.fleet / 10); });
}

} // namespace
} // namespace pyx::bench

int main(int argc, char** argv) try {
    using namespace pyx::bench;
    requireTestBed();
    WSADATA details;
    require(WSAStartup(MAKEWORD(2, 2), &details) == 0, "no Winsock");
    // Unbuffered, so that each row shows as soon as its case is done, and stays shown if a later
    // one throws.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    const Scale& scale = argc > 1 && argv[1] == std::string_view("--quick") ? quick : full;
    std::puts("| case | module | baseline | ratio | goal |\n|---|---|---|---|---|");
    measureConnections(scale);
    measureDiscovery(scale);
} catch (const std::exception& failure) {
    std::fprintf(stderr, "bench: %s\n", failure.what());
    return 1;
}
