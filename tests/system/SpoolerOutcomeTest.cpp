// A spooler written from the host guide alone, against a printer of this program's own that knows only the
// wire: the job header, then the job's bytes. What is checked is what each side ends up with, not how the
// module gets there: a job that the spooler counts as printed lies whole and alone at the printer, a job that
// the spooler's own watchdog cut off is told from one that the printer reset, and a caller whose header was
// refused neither gets a byte into another caller's job nor hears that its calls went well.

#include "tests/system/SystemTest.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t printPort = 9400;
constexpr std::uint32_t refused = 170;       // ERROR_BUSY
constexpr std::uint32_t lost = 63;           // ERROR_NETNAME_DELETED
constexpr std::uint32_t cutByHost = 995;     // ERROR_OPERATION_ABORTED
constexpr std::uint32_t neverReturned = ~0u; // in place of a status that never came

/// How long the spooler lets a write or "endJob" wait for the printer before its watchdog closes the job.
constexpr auto watchdogLimit = 2s;
/// Every other call, and a call after the watchdog's close, must return within this; a close may wait 30 s
/// for the printer to end the connection.
constexpr auto callLimit = 40s;

/// How the printer reads the first connection of a case. Later ones it reads at once.
enum class Reading { atOnce, slowly, pausingBriefly, pausingLong, resetting, closing };

const char* nameOf(Reading reading) {
    constexpr const char* names[] = {"AtOnce",      "Slowly",    "PausingBriefly",
                                     "PausingLong", "Resetting", "Closing"};
    return names[static_cast<int>(reading)];
}

bool printerEnds(Reading reading) {
    return reading == Reading::resetting || reading == Reading::closing;
}

/// A printer on TCP port 9400 of a loopback address. Each connection is one job: a header, then the bytes,
/// wrapped in packets or not, until the host ends the connection.
class Printer {
public:
    struct Job {
        std::string name;  // from the header; empty if there was none
        std::string bytes; // unwrapped
        bool wrapped = false;
        bool hostEnded = false;    // an orderly end from the host's side, after which the printer prints
        bool printerEnded = false; // the printer reset or closed the connection itself
        std::string fault;         // what broke the wire format
    };

    Printer(const std::string& address, Reading first, std::size_t stopAt, std::chrono::milliseconds pause)
        : first_(first), stopAt_(stopAt), pause_(pause) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // A small window, so that a printer that stops reading soon holds the host's writes.
        const int window = 4096;
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&window), sizeof window);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(printPort);
        local.sin_addr.s_addr = inet_addr(address.c_str());
        if (bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            listen(listener_, 4) != 0)
            throw std::runtime_error("the printer cannot listen on " + address + ": " +
                                     std::to_string(WSAGetLastError()));
        acceptor_ = std::thread([this] { acceptJobs(); });
    }

    ~Printer() {
        stopping_ = true;
        closesocket(listener_);
        acceptor_.join();
        for (auto& connection : connections_)
            reset(connection.socket);
        for (auto& connection : connections_)
            connection.reader.join();
        WSACleanup();
    }

    /// The jobs, once every connection has ended; one that has not is a fault.
    std::vector<Job> jobs(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, wait, [this] { return openConnections_ == 0; });
        std::vector<Job> jobs;
        for (const std::optional<Job>& job : jobs_) {
            jobs.push_back(job.value_or(Job()));
            if (!job)
                jobs.back().fault =
                    "a connection that was still up after every caller had closed and released";
        }
        return jobs;
    }

private:
    struct Connection {
        std::atomic<SOCKET> socket;
        std::thread reader;
    };

    static void reset(std::atomic<SOCKET>& socket) {
        const SOCKET handle = socket.exchange(INVALID_SOCKET);
        if (handle == INVALID_SOCKET)
            return;
        const linger abort{1, 0};
        setsockopt(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
        closesocket(handle);
    }

    void acceptJobs() {
        for (bool first = true;; first = false) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET || stopping_) {
                if (client != INVALID_SOCKET)
                    closesocket(client);
                return;
            }
            std::lock_guard lock(mutex_);
            std::optional<Job>& slot = jobs_.emplace_back();
            Connection& connection = connections_.emplace_back();
            connection.socket = client;
            ++openConnections_;
            connection.reader = std::thread([this, &connection, &slot, first] {
                Job job;
                read(connection.socket, first ? first_ : Reading::atOnce, job);
                std::lock_guard published(mutex_);
                slot = std::move(job);
                --openConnections_;
                ended_.notify_all();
            });
        }
    }

    /// Up to `count` bytes, or nothing once the host has ended the connection (or reset it: `broken`).
    static std::string receive(SOCKET socket, std::size_t count, bool& broken) {
        std::string bytes(count, '\0');
        const int got = recv(socket, bytes.data(), static_cast<int>(count), 0);
        broken = got < 0;
        bytes.resize(got > 0 ? got : 0);
        return bytes;
    }

    void read(std::atomic<SOCKET>& socket, Reading reading, Job& job) {
        const SOCKET handle = socket.load();
        std::string wire;
        bool broken = false;
        // The header: its length field counts the bytes after the first four.
        while (wire.size() < 4 || wire.size() < 4u + (std::uint8_t(wire[0]) << 8 | std::uint8_t(wire[1]))) {
            std::string more = receive(handle, 1, broken);
            if (more.empty())
                return finish(socket, job,
                              wire.empty() ? "the connection ended before any header"
                                           : "the connection ended inside the header",
                              broken);
            wire += more;
        }
        if (const std::string fault = readHeader(wire, job.name); !fault.empty())
            return finish(socket, job, fault, false);

        std::string stream; // what follows the header, as it came
        std::size_t chunk;
        for (bool paused = false;;) {
            if (!paused && stream.size() >= stopAt_) {
                paused = true;
                if (reading == Reading::pausingBriefly || reading == Reading::pausingLong)
                    std::this_thread::sleep_for(pause_);
                if (printerEnds(reading)) {
                    job.printerEnded = true;
                    unwrap(stream, job);
                    if (reading == Reading::resetting)
                        return reset(socket);
                    closesocket(socket.exchange(INVALID_SOCKET));
                    return;
                }
            }
            if (reading == Reading::slowly) {
                chunk = 2048;
                std::this_thread::sleep_for(1ms);
            } else {
                // Up to the point where it stops, exactly, and then as much as there is.
                chunk = paused ? 65536 : std::min<std::size_t>(65536, stopAt_ - stream.size());
            }
            std::string more = receive(handle, chunk, broken);
            if (more.empty())
                break;
            stream += more;
        }
        unwrap(stream, job);
        finish(socket, job, "", broken);
    }

    void finish(std::atomic<SOCKET>& socket, Job& job, const std::string& fault, bool broken) {
        if (job.fault.empty())
            job.fault = fault;
        job.hostEnded = !broken && !stopping_;
        if (broken && job.fault.empty())
            job.fault = "the host reset the connection";
        const SOCKET handle = socket.exchange(INVALID_SOCKET);
        if (handle != INVALID_SOCKET)
            closesocket(handle);
    }

    /// The job's name, or what is wrong with the header.
    static std::string readHeader(const std::string& header, std::string& name) {
        if (header.size() < 19 || header[2] != 0 || header[3] != 8)
            return "a header of " + std::to_string(header.size()) +
                   " bytes that is not version 8 without TEOJ";
        std::vector<std::string> texts;
        std::size_t at = 8;
        for (int field = 0; field < 4; ++field) {
            const std::size_t end = header.find('\0', at);
            if (end == std::string::npos)
                return "a header whose texts are not ended";
            texts.push_back(header.substr(at, end - at));
            at = end + 1;
        }
        if (header.substr(at) != hex("FF FF FF FF FF FF 00"))
            return "a header whose tail is wrong";
        name = texts[1];
        return "";
    }

    /// Packets of the wrap format (A5, length, flags, command 0, payload), or the bytes as they are. The
    /// job's own bytes never begin with A5. A packet that the connection's end cut short gives what it holds.
    static void unwrap(const std::string& stream, Job& job) {
        job.wrapped = !stream.empty() && std::uint8_t(stream[0]) == 0xA5;
        if (!job.wrapped) {
            job.bytes = stream;
            return;
        }
        for (std::size_t at = 0; at < stream.size();) {
            if (std::uint8_t(stream[at]) != 0xA5 || (at + 5 <= stream.size() && stream[at + 4] != 0)) {
                job.fault = "a wrapped packet that is not one, at " + std::to_string(at);
                return;
            }
            if (at + 5 > stream.size())
                return;
            const std::size_t payload =
                (std::uint8_t(stream[at + 1]) << 8 | std::uint8_t(stream[at + 2])) - 2;
            job.bytes += stream.substr(at + 5, payload);
            at += 5 + payload;
        }
    }

    const Reading first_;
    const std::size_t stopAt_;
    const std::chrono::milliseconds pause_;
    SOCKET listener_;
    std::atomic<bool> stopping_ = false;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable ended_;
    int openConnections_ = 0;             // under mutex_
    std::deque<std::optional<Job>> jobs_; // under mutex_; a job once its connection has ended
    std::deque<Connection> connections_;  // only the acceptor adds, until it has been joined
};

/// A thread of the spooler's pool: runs one call at a time, and lives as long as the case, so that no
/// other thread takes its id meanwhile.
class PoolThread {
public:
    PoolThread() : thread_([this] { serve(); }) {}
    ~PoolThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        posted_.notify_one();
        thread_.join();
    }

    bool idle() const { return !busy_; }

    std::future<std::uint32_t> post(std::function<std::uint32_t()> call) {
        std::lock_guard lock(mutex_);
        busy_ = true;
        call_ = std::move(call);
        result_ = {};
        posted_.notify_one();
        return result_.get_future();
    }

private:
    void serve() {
        for (;;) {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [this] { return stopping_ || call_; });
            if (!call_)
                return;
            const auto call = std::move(call_);
            call_ = nullptr;
            lock.unlock();
            const std::uint32_t status = call();
            lock.lock();
            // Idle before the caller hears the result, so that its next call may come here.
            busy_ = false;
            result_.set_value(status);
        }
    }

    std::atomic<bool> busy_ = false;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::function<std::uint32_t()> call_; // under mutex_
    std::promise<std::uint32_t> result_;  // under mutex_
    bool stopping_ = false;               // under mutex_
    std::thread thread_;
};

enum class Op { get, open, header, write, endJob, close, release };

const char* nameOf(Op op) {
    constexpr const char* names[] = {"get", "open", "header", "write", "endJob", "close", "release"};
    return names[static_cast<int>(op)];
}

bool isJobCall(Op op) {
    return op == Op::header || op == Op::write || op == Op::endJob;
}

/// One caller of the spooler, its job, and what its calls gave.
struct Caller {
    struct Call {
        Op op;
        int thread; // of the pool; -1 for the watchdog
        std::uint32_t status = neverReturned;
        int order = 0;      // among all the spooler's calls
        long long took = 0; // ms
        bool cut = false;   // the watchdog closed the job while this call was under way
    };

    std::string name; // also the job's name in its header
    std::string job;
    std::size_t chunk = 0;
    bool heeds = true; // stops at the first status that is not 0; otherwise looks only at the end
    std::optional<Connection> connection;
    std::vector<Call> calls;
    std::size_t written = 0;
    bool opened = false, stopped = false, closed = false, releaseDeferred = false;
    std::optional<std::future<std::uint32_t>> stuck; // the call that the watchdog left under way
    std::size_t stuckCall = 0;
    bool headerMetAJob = false;                 // another caller's job held the connection at its header
    bool ownsConnection = false;                // its header began the connection's job
    std::optional<std::uint32_t> connectionEnd; // the close that ended the connection of its job

    std::size_t writes() const { return (job.size() + chunk - 1) / chunk; }
    std::size_t count(Op op) const {
        return std::count_if(calls.begin(), calls.end(), [op](const Call& call) { return call.op == op; });
    }
    const Call* find(Op op) const {
        const auto found =
            std::find_if(calls.begin(), calls.end(), [op](const Call& call) { return call.op == op; });
        return found == calls.end() ? nullptr : &*found;
    }
    const Call* cutCall() const {
        const auto found =
            std::find_if(calls.begin(), calls.end(), [](const Call& call) { return call.cut; });
        return found == calls.end() ? nullptr : &*found;
    }

    std::vector<std::uint32_t> statuses() const {
        std::vector<std::uint32_t> all;
        for (const Call& call : calls)
            if (call.op != Op::get && call.op != Op::release)
                all.push_back(call.status);
        if (connectionEnd)
            all.push_back(*connectionEnd);
        return all;
    }
    bool got(std::uint32_t status) const {
        const auto all = statuses();
        return std::find(all.begin(), all.end(), status) != all.end();
    }

    /// By the guide: refused after a 170, which sent nothing of the job; delivered when the header, every
    /// write, "endJob" and the close that ended the connection gave 0; incomplete after a 995, whatever else
    /// came; after a 63 not known, and without a notice of its end (this printer sends none) not to be
    /// counted as printed.
    std::string verdict() const {
        if (got(refused))
            return "refused";
        if (got(cutByHost))
            return "cut";
        if (got(lost))
            return "lost";
        const auto all = statuses();
        if (std::any_of(all.begin(), all.end(), [](std::uint32_t status) { return status != 0; }))
            return "failed";
        if (ownsConnection && connectionEnd && count(Op::write) == writes() && count(Op::endJob) == 1)
            return "delivered";
        return "unfinished";
    }
};

/// The spooler: callers that share the printer's stack, each call on an idle thread of a small pool, and a
/// watchdog that closes a job whose write or "endJob" waits too long for the printer, as the guide advises.
class Spooler {
public:
    Spooler(const Module& module, const std::string& record, bool shared, std::mt19937& draw)
        : module_(module), record_(record), shared_(shared), draw_(draw) {
        for (auto& thread : pool_)
            thread = std::make_unique<PoolThread>();
    }

    /// One call of the caller's, unless its job is over or the call is not due.
    void call(Caller& caller, Op op) {
        if ((isJobCall(op) && caller.stopped) || (op == Op::close && (!caller.opened || caller.closed)) ||
            (op == Op::release && !caller.connection))
            return;
        if (op == Op::release && caller.stuck) {
            caller.releaseDeferred = true;
            return;
        }
        const int thread = threadFor(caller, op);
        if (thread < 0)
            fatal(caller.name + "'s " + nameOf(op) + " found no idle thread");
        const auto start = Clock::now();
        auto result = pool_[thread]->post(body(caller, op));
        caller.calls.push_back({op, thread, neverReturned, ++order_});
        const bool watched = op == Op::write || op == Op::endJob;
        if (result.wait_for(watched ? watchdogLimit : callLimit) != std::future_status::ready) {
            if (!watched)
                fatal(caller.name + "'s " + nameOf(op) + " did not return within " +
                      std::to_string(callLimit.count()) + " s");
            cutOff(caller, std::move(result));
            return;
        }
        Caller::Call& done = caller.calls.back();
        done.status = result.get();
        done.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        switch (op) {
        case Op::open:
            caller.opened = done.status == 0;
            opens_ += caller.opened;
            break;
        case Op::header:
            caller.headerMetAJob = jobOwner_ && jobOwner_ != &caller;
            if (done.status == 0 && !jobOwner_) {
                jobOwner_ = &caller;
                caller.ownsConnection = true;
                pinned_ = thread;
            }
            break;
        case Op::endJob:
            if (&caller == jobOwner_)
                pinned_ = -1;
            break;
        case Op::close:
            caller.closed = true;
            ended(done.status);
            break;
        case Op::release:
            caller.connection.reset();
            break;
        default:
            break;
        }
        if (done.status != 0 && caller.heeds && op != Op::close)
            caller.stopped = true;
        // Refused: close and release at once, as the guide asks, since the open keeps the connection too.
        if (op == Op::header && done.status != 0 && caller.heeds) {
            call(caller, Op::close);
            call(caller, Op::release);
        }
    }

    /// Waits for a call that the watchdog cut off, and releases the connection then.
    void settle(Caller& caller) {
        if (caller.stuck) {
            if (caller.stuck->wait_for(callLimit) != std::future_status::ready)
                fatal(caller.name + "'s call that the watchdog cut off never returned");
            caller.calls[caller.stuckCall].status = caller.stuck->get();
            caller.stuck.reset();
        }
        if (caller.releaseDeferred) {
            caller.releaseDeferred = false;
            call(caller, Op::release);
        }
    }

    std::ostringstream story;

    [[noreturn]] void fatal(const std::string& what) {
        std::cerr << story.str() << what << "\n";
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE); // a call that never returns holds a thread that nothing else can free
    }

private:
    /// While others share the stack, a job's calls from its header to its "endJob" stay on the thread that
    /// sent the header, and that thread takes no other caller's work meanwhile, as the guide advises. A
    /// caller alone on the stack calls from any thread. Every call goes to an idle thread.
    int threadFor(const Caller& caller, Op op) {
        if (shared_ && pinned_ >= 0 && &caller == jobOwner_ && (op == Op::write || op == Op::endJob))
            return pool_[pinned_]->idle() ? pinned_ : -1;
        std::vector<int> idle;
        for (int i = 0; i < static_cast<int>(pool_.size()); ++i)
            if (pool_[i]->idle() && (i != pinned_ || &caller == jobOwner_ || !shared_))
                idle.push_back(i);
        return idle.empty() ? -1
                            : idle[std::uniform_int_distribution<std::size_t>(0, idle.size() - 1)(draw_)];
    }

    std::function<std::uint32_t()> body(Caller& caller, Op op) {
        switch (op) {
        case Op::get:
            return [this, &caller] {
                caller.connection.emplace(module_, "print", record_, &upper_);
                return caller.connection->top.getName() == "null" ? 6u : 0u;
            };
        case Op::open:
            return [&caller] { return caller.connection->open(); };
        case Op::header:
            return [&caller] {
                return caller.connection->walk("jobHeaderVisitor", elements({{"HostName", "spooler"},
                                                                             {"JobName", caller.name},
                                                                             {"UserName", "user"},
                                                                             {"QueueName", "queue"},
                                                                             {"QueueNumber", "0"},
                                                                             {"NpaSupported", "0"}}));
            };
        case Op::write: {
            const std::size_t at = std::min(caller.written, caller.job.size());
            const std::string_view bytes = std::string_view(caller.job).substr(at, caller.chunk);
            caller.written += bytes.size();
            return [&caller, bytes] {
                // A write that takes part of the bytes gets the rest again, as a careful host does.
                for (std::size_t done = 0;;) {
                    Data data(bytes.substr(done));
                    caller.connection->top.doWrite(data);
                    done += data.getBytesWritten();
                    if (data.getStatus() != 0 || done >= bytes.size() || data.getBytesWritten() == 0)
                        return data.getStatus();
                }
            };
        }
        case Op::endJob:
            return [&caller] { return caller.connection->walk("endJob"); };
        case Op::close:
            return [&caller] { return caller.connection->close(); };
        case Op::release:
            return [&caller] {
                caller.connection->release();
                return 0u;
            };
        }
        return [] { return 0u; };
    }

    void cutOff(Caller& caller, std::future<std::uint32_t> stuck) {
        caller.calls.back().cut = true;
        caller.stuckCall = caller.calls.size() - 1;
        caller.stuck = std::move(stuck);
        caller.stopped = caller.closed = true;
        auto closing = watchdog_.post([&caller] { return caller.connection->close(); });
        if (closing.wait_for(callLimit) != std::future_status::ready)
            fatal("the watchdog's close of " + caller.name + "'s job did not return");
        const std::uint32_t status = closing.get();
        caller.calls.push_back({Op::close, -1, status, ++order_});
        ended(status);
    }

    /// A close, which ends the connection if it was the last.
    void ended(std::uint32_t status) {
        if (--opens_ > 0)
            return;
        if (jobOwner_)
            jobOwner_->connectionEnd = status;
        jobOwner_ = nullptr;
        pinned_ = -1;
    }

    const Module& module_;
    const std::string record_;
    const bool shared_;
    std::mt19937& draw_;
    RecordingLayer upper_; // the layer of every caller: it outlives every stack
    std::array<std::unique_ptr<PoolThread>, 3> pool_;
    PoolThread watchdog_;
    int order_ = 0;
    int opens_ = 0;              // of the stack, as the spooler counts them
    Caller* jobOwner_ = nullptr; // whose job the connection carries
    int pinned_ = -1;            // the thread that sent that job's header, until its "endJob" has returned
};

struct Case {
    Reading reading;
    int callers;      // 1, or 2 sharing one stack
    bool secondHeeds; // the second caller stops at its refused header, or carries on and looks at the end
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << nameOf(c.reading)
         << (c.callers == 1  ? "Alone"
             : c.secondHeeds ? "BesideOneThatHeedsItsHeader"
                             : "BesideOneThatCarriesOn");
}

class SpoolerOutcome : public SystemTest, public testing::WithParamInterface<Case> {
protected:
    /// Drawn from the test's name and the module under test, so that no other test, nor this one against the
    /// other build, listens there at the same time.
    static std::string printerAddress() {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const std::size_t h = std::hash<std::string>{}(std::string(test->test_suite_name()) + test->name() +
                                                       Module::folder().string());
        return "127." + std::to_string(100 + h % 100) + "." + std::to_string(h / 100 % 256) + "." +
               std::to_string(1 + h / 25600 % 254);
    }

    /// The same for each case from run to run, unless IP1_SPOOLER_SEED gives another base.
    static std::uint32_t seed() {
        const char* base = std::getenv("IP1_SPOOLER_SEED");
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        return static_cast<std::uint32_t>((base ? std::strtoul(base, nullptr, 10) : 28u) * 7919u +
                                          std::hash<std::string>{}(test->name()));
    }
};

/// The printer's first connection carries the first caller's job. A second caller that shares the stack sends
/// its header while that job holds the connection, and its other calls anywhere after; a refused one tries
/// once more on a connection of its own.
TEST_P(SpoolerOutcome, OnlyWholeJobsCountAsPrintedAndRefusedCallersStayOutOfOthersJobs) {
    const Case& c = GetParam();
    const std::uint32_t caseSeed = seed();
    std::mt19937 draw(caseSeed);
    const auto between = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(draw);
    };
    const bool pausing = c.reading == Reading::pausingBriefly || c.reading == Reading::pausingLong;
    // Over loopback the system buffers some megabytes of a connection, so only a job larger than that is
    // held up by a printer that stops reading, and has writes under way when the printer ends the connection.
    const bool large = pausing || (printerEnds(c.reading) && between(0, 1) == 1);
    const std::size_t size = large ? between(6'000'000, 8'000'000) : between(20'000, 700'000);
    const std::size_t stopAt = printerEnds(c.reading) ? between(0, size / 2) : between(0, 300'000);
    const std::string address = printerAddress();
    Printer printer(address, c.reading, stopAt, c.reading == Reading::pausingLong ? 5000ms : 300ms);

    std::deque<Caller> callers;
    const auto addCaller = [&](const std::string& name, bool heeds) -> Caller& {
        Caller& caller = callers.emplace_back();
        caller.name = name;
        caller.job = "J" + name + ":" + pattern(size - name.size() - 2, static_cast<std::uint32_t>(draw()));
        caller.chunk = std::array<std::size_t, 3>{4096, 65536, 300'000}[between(0, 2)];
        caller.heeds = heeds;
        return caller;
    };
    addCaller("x1", true);
    if (c.callers == 2)
        addCaller("y1", c.secondHeeds);
    Spooler spooler(module, elements({{"Address", address}, {"Handle", "1"}}), c.callers == 2, draw);
    spooler.story << "seed " << caseSeed << ", printer at " << address << " reading " << nameOf(c.reading)
                  << ", stopping at " << stopAt << " of " << size << " bytes\n";

    const auto jobOf = [](std::size_t writes) {
        std::vector<Op> ops{Op::get, Op::open, Op::header};
        ops.insert(ops.end(), writes, Op::write);
        ops.insert(ops.end(), {Op::endJob, Op::close, Op::release});
        return ops;
    };
    std::vector<std::pair<int, Op>> script;
    for (Op op : jobOf(callers[0].writes()))
        script.emplace_back(0, op);
    if (c.callers == 2) {
        const std::vector<Op> second = jobOf(callers[1].writes());
        const std::size_t afterHeader = 3, atClose = script.size() - 2;
        std::vector<std::size_t> at(second.size());
        for (std::size_t i = 0; i < 3; ++i)
            at[i] = between(afterHeader, atClose);
        std::sort(at.begin(), at.begin() + 3);
        for (std::size_t i = 3; i < second.size(); ++i)
            at[i] = between(at[2], script.size());
        std::sort(at.begin() + 3, at.end());
        for (std::size_t i = second.size(); i-- > 0;)
            script.insert(script.begin() + static_cast<std::ptrdiff_t>(at[i]), {1, second[i]});
    }
    for (const auto& [who, op] : script)
        spooler.call(callers[who], op);
    for (Caller& caller : callers)
        spooler.settle(caller);
    if (c.callers == 2 && callers[1].verdict() == "refused") {
        Caller& again = addCaller("y2", true);
        for (Op op : jobOf(again.writes()))
            spooler.call(again, op);
        spooler.settle(again);
    }
    const std::vector<Printer::Job> jobs = printer.jobs(10s);

    std::ostringstream& story = spooler.story;
    for (const Caller& caller : callers) {
        story << caller.name << ", " << caller.job.size() << " bytes in writes of " << caller.chunk << ", "
              << caller.verdict() << ":";
        // Runs of like writes as one: "write x12 @0,1,2 = 0".
        for (std::size_t i = 0; i < caller.calls.size();) {
            const Caller::Call& call = caller.calls[i];
            std::size_t run = 1;
            std::set<int> threads{call.thread};
            while (call.op == Op::write && !call.cut && i + run < caller.calls.size() &&
                   caller.calls[i + run].op == Op::write && caller.calls[i + run].status == call.status &&
                   !caller.calls[i + run].cut && caller.calls[i + run].took < 500)
                threads.insert(caller.calls[i + run++].thread);
            story << " #" << call.order << " " << nameOf(call.op)
                  << (run > 1 ? " x" + std::to_string(run) : "") << " @";
            for (int thread : threads)
                story << (thread >= 0 ? std::to_string(thread) : "watchdog")
                      << (thread == *threads.rbegin() ? "" : ",");
            story << " = " << (call.status == neverReturned ? "?" : std::to_string(call.status))
                  << (call.cut ? " (cut off)" : "")
                  << (call.took >= 500 ? " after " + std::to_string(call.took) + " ms" : "") << ";";
            i += run;
        }
        if (caller.connectionEnd)
            story << "; its connection ended with " << *caller.connectionEnd;
        story << "\n";
    }
    for (const Printer::Job& job : jobs)
        story << "printer: job '" << job.name << "', " << job.bytes.size() << " bytes"
              << (job.wrapped ? ", wrapped" : "") << (job.hostEnded ? ", ended by the host" : "")
              << (job.printerEnded ? ", ended by the printer" : "")
              << (job.fault.empty() ? "" : ", " + job.fault) << "\n";

    std::vector<std::string> faults;
    const auto fault = [&](const std::string& text) { faults.push_back(text); };
    // On each connection one job's header, then the beginning of that job's bytes, and nothing else; no job
    // twice.
    for (const Printer::Job& job : jobs) {
        const auto owner = std::find_if(callers.begin(), callers.end(),
                                        [&](const Caller& caller) { return caller.name == job.name; });
        if (!job.fault.empty())
            fault("the printer found " + job.fault);
        else if (owner == callers.end())
            fault("the printer got a job named '" + job.name + "', which nobody sent");
        else if (job.bytes.size() > owner->job.size() ||
                 owner->job.compare(0, job.bytes.size(), job.bytes) != 0)
            fault("the printer got bytes in " + job.name + "'s job that are not its own");
        if (std::count_if(jobs.begin(), jobs.end(),
                          [&](const auto& other) { return other.name == job.name; }) > 1)
            fault("the printer got " + job.name + " more than once");
    }
    const bool someoneCut =
        std::any_of(callers.begin(), callers.end(), [](const Caller& caller) { return caller.cutCall(); });
    for (const Caller& caller : callers) {
        const auto arrived = std::find_if(jobs.begin(), jobs.end(),
                                          [&](const Printer::Job& job) { return job.name == caller.name; });
        const std::size_t got = arrived == jobs.end() ? 0 : arrived->bytes.size();
        const std::string verdict = caller.verdict();
        const std::string gotText =
            std::to_string(got) + " of its " + std::to_string(caller.job.size()) + " bytes";
        if (verdict == "delivered" && (arrived == jobs.end() || arrived->bytes != caller.job))
            fault(caller.name + " counts as delivered by the guide's rule, but the printer got " + gotText);
        if (caller.got(cutByHost) && !someoneCut)
            fault(caller.name + " got 995, though no close of the spooler's cut a job off");
        // Cut off by the watchdog while the printer still held bytes back: the spooler is to hear that its
        // own close cut the job, on the close that ended the connection, and on the stuck call where the
        // printer was still paused when the watchdog struck.
        const Caller::Call* cut = caller.cutCall();
        if (cut && caller.ownsConnection && got < caller.job.size() && !printerEnds(c.reading)) {
            if (caller.connectionEnd != cutByHost)
                fault(caller.name + "'s job was cut off by the spooler's close with " + gotText +
                      " at the printer, but the close that ended the connection gave " +
                      (caller.connectionEnd ? std::to_string(*caller.connectionEnd) : "nothing"));
            if (c.reading == Reading::pausingLong && cut->status != cutByHost)
                fault(caller.name + "'s " + nameOf(cut->op) + " that the watchdog cut off gave " +
                      std::to_string(cut->status) + ", not 995");
        }
        // The printer reset or closed the connection before the end: the job is lost, and said so at once.
        if (printerEnds(c.reading) && caller.ownsConnection && &caller == &callers[0]) {
            if (cut)
                fault(caller.name + "'s " + nameOf(cut->op) +
                      " waited past the watchdog's limit although the printer had ended the connection");
            else if (verdict != "lost")
                fault("the printer ended " + caller.name + "'s connection with " + gotText +
                      ", but the spooler heard " + verdict + ", not 63");
        }
        // A header refused while another caller's job held the connection: none of this job's calls
        // succeeds, since none of its bytes goes out.
        if (caller.headerMetAJob) {
            if (caller.find(Op::header)->status != refused)
                fault(caller.name + "'s header, sent while another caller's job held the connection, gave " +
                      std::to_string(caller.find(Op::header)->status) + ", not 170");
            std::set<int> threads;
            for (const Caller::Call& call : caller.calls)
                if ((call.op == Op::write || call.op == Op::endJob) && call.status == 0)
                    threads.insert(call.thread);
            for (int thread : threads)
                fault(caller.name + "'s writes or \"endJob\" on thread " + std::to_string(thread) +
                      " gave 0 after its header had been refused");
        }
    }
    // Each case reaches what it is there for.
    if (c.callers == 2 && !callers[1].headerMetAJob && !callers[0].cutCall() &&
        callers[0].verdict() != "lost")
        fault("y1's header did not meet x1's job");
    if (callers.size() > 2 && callers[2].verdict() != "delivered")
        fault("y2, alone on a connection of its own to a printer that reads at once, was not delivered");
    if (c.reading == Reading::atOnce && callers[0].verdict() != "delivered")
        fault("x1 was not delivered to a printer that reads at once");
    if (c.reading == Reading::pausingLong && !callers[0].cutCall())
        fault("none of x1's calls waited for the paused printer until the watchdog struck");

    EXPECT_THAT(faults, testing::IsEmpty()) << story.str();
}

INSTANTIATE_TEST_SUITE_P(
    , SpoolerOutcome, testing::ValuesIn([] {
        std::vector<Case> cases;
        for (Reading reading : {Reading::atOnce, Reading::slowly, Reading::pausingBriefly,
                                Reading::pausingLong, Reading::resetting, Reading::closing})
            for (const Case& c : {Case{reading, 1, true}, Case{reading, 2, true}, Case{reading, 2, false}})
                cases.push_back(c);
        return cases;
    }()),
    testing::PrintToStringParamName());

} // namespace
} // namespace pyx::test
