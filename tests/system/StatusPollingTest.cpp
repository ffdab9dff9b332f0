// A monitor's use of a "bidi" connection over NPA-NT: the status asked for again and again, of devices that
// each use the freedoms that the framing leaves them in a way of their own. What is checked is what the host
// gets: each query its own answer, whole, and as soon as the device has sent it.

#include "export/common/network/Socket.h"
#include "export/common/text/Text.h"
#include "tests/system/SystemTest.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t bidiTimeout = 1000;
constexpr std::uint32_t infinite = 0xFFFFFFFF;
constexpr std::uint32_t timedOut = 1460;
constexpr std::uint32_t answerTooLong = 4336;
constexpr std::size_t mostParts = 256;

/// How much later than the device's last frame a query may end. A datagram over the loopback and the
/// thread switches after it take well under a millisecond, and now and then tens of milliseconds on a busy
/// computer under Wine; a query that ends later than this, beyond the time that this process itself was
/// kept from running meanwhile (Stalls), was kept waiting by the module. A frame that the device sent as
/// long before a request may likewise be read only after it.
constexpr auto graceAfterAnswer = 100ms;
/// A device that takes long to answer may have the query wait as long again, but no longer: an answer that
/// has come gives the module no reason to wait out a share of its time-out.
constexpr int slowAnswerFactor = 2;
/// The queries of one kind stop after this, so that its test ends well inside the 120 s that CTest gives
/// it: a module that waits out its time-out at every query has shown it by then.
constexpr auto pollingBudget = 45s;
/// A query may end on another answer that the device sent again or late while it waited, as nothing in a
/// reply names its request: the query of an answer that comes 300 ms late after a copy of the one before,
/// say, and one more. One in this many at most, or the module is falling behind, as one that does so ends
/// nearly every query on the answer before.
constexpr std::uint32_t queriesPerStandIn = 5;
const std::string standIn = "ended on an answer that the device sent again or late meanwhile";
/// A query that has not ended by then hangs, and a close ends it.
std::chrono::milliseconds hangLimit(std::uint32_t timeout) {
    return timeout == infinite ? 5000ms : std::chrono::milliseconds(8 * timeout + 2000);
}

std::string u16(std::uint32_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string u32(std::uint32_t value) {
    return u16(value >> 16) + u16(value & 0xFFFF);
}
std::uint32_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

bool isKeepWaiting(std::string_view packet) {
    return packet.size() == 8 && packet.substr(0, 7) == hex("A5 00 05 40 FF 80 00");
}

std::string milliseconds(Clock::duration duration) {
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << std::chrono::duration<double, std::milli>(duration).count() << " ms";
    return text.str();
}

/// What a device may put into the bytes of a reply's header that the host does not read, or only echoes.
enum class Header { zero, countPerFrame, countPerAnswer, echoTicks, echoFirstFour, alternatingBit, cycle };
constexpr Header headers[] = {Header::zero,      Header::countPerFrame, Header::countPerAnswer,
                              Header::echoTicks, Header::echoFirstFour, Header::alternatingBit,
                              Header::cycle};

/// The other freedoms, a bit each, for a kind to force or to leave to chance.
enum Behaviour : unsigned {
    anyOrder = 1,        ///< the parts reversed, or shuffled anew for each answer
    waitsBefore = 2,     ///< now and then a keep-waiting packet before the parts
    waitsAmong = 4,      ///< now and then one between them
    twice = 8,           ///< every frame sent twice
    lastAgainFirst = 16, ///< at each request, first the last answer again, as after a lost acknowledgement
    againSoonAfter = 32, ///< one answer in five again a few milliseconds later
    late = 64,           ///< one answer in ten 300 ms late
    otherPort = 128,     ///< answers from another port than the one asked, always or now and then
    everything = 255,
};

struct Freedoms {
    Header header = Header::zero;
    bool perFrame = false; ///< the alternating bit and the cycle move on with each frame, not each answer
    unsigned cycle = 2;    ///< its length
    unsigned shift = 0;    ///< where the alternating bit stands
    unsigned fields = 7;   ///< which of bytes 0-1, 2-5 and 8-11 carry the header's value: bits 0, 1 and 2
    std::string fixed;     ///< what bytes 0-1 hold otherwise
    unsigned minParts = 1, maxParts = 3;
    unsigned behaviours = 0;
    bool shuffled = false;         ///< with anyOrder; else reversed
    bool waitNumberedNext = false; ///< a keep-waiting packet carries the next part's number, else 0
    bool portAlways = false;       ///< with otherPort; else each answer from either port

    bool has(Behaviour behaviour) const { return behaviours & behaviour; }

    std::string describe() const {
        static const char* const names[] = {"zero",
                                            "counting per frame",
                                            "counting per answer",
                                            "echoing the tick count",
                                            "echoing the first four bytes of the request",
                                            "one alternating bit",
                                            "a cycle"};
        std::ostringstream text;
        text << "header " << names[static_cast<int>(header)];
        if (header == Header::alternatingBit)
            text << " (bit " << shift << ")";
        if (header == Header::cycle)
            text << " of " << cycle;
        if (header == Header::alternatingBit || header == Header::cycle)
            text << (perFrame ? " per frame" : " per answer");
        text << " in bytes" << (fields & 1 ? " 0-1" : "") << (fields & 2 ? " 2-5" : "")
             << (fields & 4 ? " 8-11" : "") << "; " << minParts << " to " << maxParts << " parts";
        if (has(anyOrder))
            text << (shuffled ? ", shuffled" : ", reversed");
        if (has(waitsBefore) || has(waitsAmong))
            text << "; keep-waiting packets" << (has(waitsBefore) ? " before" : "")
                 << (has(waitsAmong) ? " among" : "") << " the parts, numbered "
                 << (waitNumberedNext ? "as the next part" : "0");
        if (has(twice))
            text << "; every frame twice";
        if (has(lastAgainFirst))
            text << "; the last answer again first";
        if (has(againSoonAfter))
            text << "; one answer in five again soon after";
        if (has(late))
            text << "; one answer in ten 300 ms late";
        if (has(otherPort))
            text << (portAlways ? "; answers from another port" : "; answers from either of two ports");
        return text.str();
    }
};

struct Kind {
    const char* name;
    std::optional<Header> header; ///< none: drawn
    unsigned forced = 0;
    unsigned drawn = 0;
    std::uint32_t timeout = bidiTimeout;
    unsigned parts = 0; ///< in every answer; 0: from 1 to 3
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

Freedoms draw(const Kind& kind, std::mt19937& chance) {
    const auto coin = [&chance] { return chance() % 2 == 0; };
    Freedoms freedoms;
    freedoms.header = kind.header ? *kind.header : headers[chance() % std::size(headers)];
    freedoms.perFrame = coin();
    freedoms.cycle = 2 + chance() % 6;
    freedoms.shift = chance() % 32;
    freedoms.fields = 1 + chance() % 7;
    freedoms.fixed = coin() ? u16(0) : u16(chance());
    if (kind.parts) {
        freedoms.minParts = freedoms.maxParts = kind.parts;
    } else {
        freedoms.minParts = 1 + chance() % 3;
        freedoms.maxParts = freedoms.minParts + chance() % (4 - freedoms.minParts);
    }
    for (unsigned behaviour = 1; behaviour < everything; behaviour <<= 1)
        if ((kind.forced & behaviour) || ((kind.drawn & behaviour) && coin()))
            freedoms.behaviours |= behaviour;
    freedoms.shuffled = coin();
    freedoms.waitNumberedNext = coin();
    freedoms.portAlways = coin();
    return freedoms;
}

/// How long this process was kept from running, as a thread of its own that wakes every millisecond sees
/// it: a computer busy with other tests delays every thread switch of a query, the module's as much as the
/// device's, and a query that the computer held up that long was not kept waiting by the module.
class Stalls {
public:
    Stalls()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              for (Clock::time_point last = Clock::now(); !stopping_;) {
                  changed_.wait_for(lock, tick);
                  const Clock::time_point now = Clock::now();
                  if (now - last > 2 * tick)
                      late_.push_back({last + tick, now});
                  last = now;
              }
          }) {}

    ~Stalls() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

    /// Between the two, the longest time for which this process was kept from running.
    Clock::duration longestBetween(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        Clock::duration longest{};
        for (const auto& [begun, ended] : late_)
            longest = std::max(longest, std::min(ended, to) - std::max(begun, from));
        return longest;
    }

private:
    static constexpr auto tick = 1ms;
    struct Late {
        Clock::time_point begun, ended;
    };
    mutable std::mutex mutex_; // guards all below
    std::condition_variable changed_;
    std::vector<Late> late_;
    bool stopping_ = false;
    std::thread thread_; // last, so that it starts when all else is there
};

/// An NPA-NT device that reports its status. Its freedoms are drawn; what it sends, it sends from a thread of
/// its own at the moment planned for it, and it keeps a record of all of it.
class Device {
public:
    /// What the device meant for one query.
    struct Answer {
        std::uint32_t status = 0;
        std::vector<std::string> frames;       ///< its parts, in part order, with their headers
        std::optional<Clock::time_point> sent; ///< as the last of them left, the first time
        bool oversized = false;
    };

    Device(const Freedoms& freedoms, std::uint32_t seed) : freedoms_(freedoms), chance_(seed) {
        for (UdpSocket& socket : sockets_) {
            socket.open(AF_INET);
            socket.bind(resolveSocketAddress(address, 0));
        }
        port = sockets_[0].getLocalPort();
        for (int index = 0; index < 2; ++index)
            receivers_[index] = std::thread([this, index] { receive(index); });
        sender_ = std::thread([this] { send(); });
    }

    ~Device() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            due_.notify_all();
        }
        for (UdpSocket& socket : sockets_)
            socket.close();
        for (std::thread& receiver : receivers_)
            receiver.join();
        sender_.join();
    }

    std::optional<Answer> answerTo(std::uint32_t query) const {
        std::lock_guard lock(mutex_);
        const auto found = answers_.find(query);
        return found == answers_.end() ? std::nullopt : std::optional(found->second);
    }

    /// The tick count that the request of a query carried, once it has come.
    std::optional<std::uint32_t> requestTicks(std::uint32_t query) const {
        std::lock_guard lock(mutex_);
        const auto found = requestTicks_.find(query);
        return found == requestTicks_.end() ? std::nullopt : std::optional(found->second);
    }

    /// The packets of a status that the device has had; none for another.
    std::vector<std::string> packetsOf(std::uint32_t status) const {
        std::lock_guard lock(mutex_);
        return status < statuses_.size() ? statuses_[status] : std::vector<std::string>();
    }

    /// Whether the device sent all parts of an answer of that status again in the time given, and had shown
    /// but one header by its end. Such a copy is the same bytes as an answer that the device would mean had
    /// its status not changed: only from a device whose headers vary can the module tell the two apart.
    bool sentAgainAsIfMeant(std::uint32_t status, Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        if (headersVaried_ && *headersVaried_ < to)
            return false;
        std::set<unsigned> parts;
        for (const Sent& sent : sends_)
            if (sent.copy && sent.part != keepWaitingPart && sent.at >= from && sent.at < to &&
                sent.status == status)
                parts.insert(sent.part);
        return status < statuses_.size() && parts.size() == statuses_[status].size();
    }

    /// Whether the device sent every part of an answer of that status in the time given, again or late.
    bool sentMeanwhile(std::uint32_t status, Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        std::set<unsigned> parts;
        for (const Sent& sent : sends_)
            if (sent.part != keepWaitingPart && sent.at >= from && sent.at < to && sent.status == status)
                parts.insert(sent.part);
        return status < statuses_.size() && parts.size() == statuses_[status].size();
    }

    /// Whether the device sent, in the time given, a part of an answer of another status.
    bool sentOtherMeanwhile(std::uint32_t status, Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        return std::any_of(sends_.begin(), sends_.end(), [&](const Sent& sent) {
            return sent.part != keepWaitingPart && sent.at >= from && sent.at < to && sent.status != status;
        });
    }

    /// What the module sent that a device cannot take.
    std::vector<std::string> complaints() const {
        std::lock_guard lock(mutex_);
        return complaints_;
    }

    /// Under Wine a socket bound to another address of the loopback is bound to all of it, and sends from
    /// its first address: so a device is told apart by its port alone.
    static constexpr char address[] = "127.0.0.1";
    std::uint16_t port; ///< where it is asked

private:
    static constexpr unsigned keepWaitingPart = ~0u;

    struct Send {
        int socket;
        std::string frame;
        std::uint32_t status;
        unsigned part;                          ///< keepWaitingPart for a keep-waiting packet
        bool copy;                              ///< of a frame that has been sent before
        std::optional<std::uint32_t> completes; ///< the query whose answer it completes
    };
    struct Sent {
        Clock::time_point at;
        std::uint32_t status;
        unsigned part;
        bool copy;
    };

    void receive(int socket) {
        try {
            SocketAddress sender;
            while (std::optional<Data> datagram = sockets_[socket].receiveFrom(sender)) {
                std::lock_guard lock(mutex_);
                take(datagram->text(), sender);
            }
        } catch (const Exception& failure) {
            std::lock_guard lock(mutex_);
            if (!stopping_)
                complaints_.push_back("the device stopped receiving: " + failure.getMessage());
        }
    }

    void take(std::string_view datagram, const SocketAddress& sender) {
        if (datagram.size() == 6 && datagram.substr(0, 2) == hex("01 03")) {
            // It paces what the device sends, as no computer takes in datagrams faster than it reads them.
            inFlight_ -= inFlight_ > 0 ? 1 : 0;
            windowMoved_ = Clock::now();
            due_.notify_all();
            return;
        }
        const std::string request = hex("A5 00 05 10 27 01");
        if (datagram.size() != 8 + request.size() + 2 || datagram.substr(0, 3) != hex("01 00 00") ||
            datagram.substr(8, request.size()) != request) {
            complaints_.push_back("the module sent " + toHexDump(asBytes(datagram)));
            return;
        }
        asker_ = sender;
        const std::uint32_t query = byteAt(datagram, 14) << 8 | byteAt(datagram, 15);
        const std::uint32_t ticks = byteAt(datagram, 4) | byteAt(datagram, 5) << 8 |
                                    byteAt(datagram, 6) << 16 | byteAt(datagram, 7) << 24;
        if (answers_.contains(query))
            complaints_.push_back("the request of query " + std::to_string(query) + " came again");
        else
            plan(query, std::string(datagram.substr(0, 8)));
        requestTicks_.emplace(query, ticks);
    }

    /// Decides all that the device sends for one request, and when.
    void plan(std::uint32_t query, const std::string& request) {
        const auto coin = [this] { return chance_() % 2 == 0; };
        moveStatusOn();
        const auto status = static_cast<std::uint32_t>(statuses_.size() - 1);
        const std::vector<std::string>& packets = statuses_.back();
        Answer& answer = answers_[query];
        answer.status = status;
        answer.oversized = packets.size() > mostParts;
        answer.frames.resize(packets.size());
        ++answerCount_;

        std::vector<unsigned> order(packets.size());
        std::iota(order.begin(), order.end(), 0);
        if (freedoms_.has(anyOrder) && freedoms_.shuffled)
            std::shuffle(order.begin(), order.end(), chance_);
        else if (freedoms_.has(anyOrder))
            std::reverse(order.begin(), order.end());

        const int socket = !freedoms_.has(otherPort) ? 0 : freedoms_.portAlways ? 1 : chance_() % 2;
        const Clock::time_point now = Clock::now();
        const Clock::time_point at = now + (freedoms_.has(late) && chance_() % 10 == 0 ? 300ms : 0ms);
        const auto keepWaiting = [&](unsigned nextPart, Clock::time_point when) {
            const std::string packet = hex("A5 00 05 40 FF 80 00 00");
            schedule(when, {socket, frame(freedoms_.waitNumberedNext ? nextPart : 0, packet, request), status,
                            keepWaitingPart, false, std::nullopt});
        };

        if (freedoms_.has(lastAgainFirst))
            for (Send copy : lastAnswer_) {
                copy.socket = socket;
                schedule(now, copy);
            }
        if (freedoms_.has(waitsBefore) && coin())
            keepWaiting(order.front(), now);
        lastAnswer_.clear();
        for (std::size_t step = 0; step < order.size(); ++step) {
            const unsigned part = order[step];
            if (step > 0 && freedoms_.has(waitsAmong) && coin())
                keepWaiting(part, at);
            answer.frames[part] = frame(part, packets[part], request);
            lastAnswer_.push_back({socket, answer.frames[part], status, part, true, std::nullopt});
            schedule(at, {socket, answer.frames[part], status, part, false,
                          step + 1 == order.size() ? std::optional(query) : std::nullopt});
        }
        if (freedoms_.has(againSoonAfter) && chance_() % 5 == 0)
            for (const Send& copy : lastAnswer_)
                schedule(at + std::chrono::milliseconds(2 + chance_() % 4), copy);
    }

    /// The status stays as it is for runs of requests, and between them changes at most requests.
    void moveStatusOn() {
        if (phaseLeft_ == 0) {
            steady_ = !steady_;
            phaseLeft_ = steady_ ? 15 + chance_() % 30 : 10 + chance_() % 20;
        }
        --phaseLeft_;
        if (!statuses_.empty() && (steady_ || chance_() % 10 >= 7))
            return;
        const auto status = static_cast<std::uint32_t>(statuses_.size());
        const unsigned parts = freedoms_.minParts + chance_() % (freedoms_.maxParts - freedoms_.minParts + 1);
        std::vector<std::string> packets;
        for (unsigned part = 0; part < parts; ++part) {
            const std::size_t size = chance_() % (parts > mostParts ? 16 : 400);
            const std::string piece = "status " + std::to_string(status) + " part " + std::to_string(part) +
                                      " of " + std::to_string(parts) + ";" + pattern(size, status * 4 + part);
            const char flags = static_cast<char>(part + 1 < parts ? 0xA0 : 0x80); // a reply; more follow
            packets.push_back(hex("A5") + u16(static_cast<std::uint32_t>(piece.size() + 3)) + flags +
                              hex("27 01") + piece);
        }
        statuses_.push_back(std::move(packets));
    }

    /// A reply frame: the header as this device fills it, the part number, the packet.
    std::string frame(unsigned part, const std::string& packet, const std::string& request) {
        const std::uint32_t counter = freedoms_.perFrame ? frameCount_ : answerCount_;
        ++frameCount_;
        std::string value = u32(0);
        switch (freedoms_.header) {
        case Header::zero:
            break;
        case Header::countPerFrame:
            value = u32(frameCount_);
            break;
        case Header::countPerAnswer:
            value = u32(answerCount_);
            break;
        case Header::echoTicks:
            value = request.substr(4, 4);
            break;
        case Header::echoFirstFour:
            value = request.substr(0, 4);
            break;
        case Header::alternatingBit:
            value = u32((counter & 1) << freedoms_.shift);
            break;
        case Header::cycle:
            value = u32(counter % freedoms_.cycle);
            break;
        }
        // Bytes 0-1 carry both halves of the value folded together, so that none of its bits is lost there.
        const std::string folded = {static_cast<char>(value[0] ^ value[2]),
                                    static_cast<char>(value[1] ^ value[3])};
        const std::string none = u32(0);
        return (freedoms_.fields & 1 ? folded : freedoms_.fixed) + (freedoms_.fields & 2 ? value : none) +
               u16(part) + (freedoms_.fields & 4 ? value : none) + packet;
    }

    void schedule(Clock::time_point when, Send send) {
        for (int copy = 0; copy < (freedoms_.has(twice) ? 2 : 1); ++copy) {
            queue_.emplace(std::pair(when, sequence_++), send);
            send.copy = true;
            send.completes.reset();
        }
        due_.notify_all();
    }

    void send() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (queue_.empty() || queue_.begin()->first.first > Clock::now()) {
                if (queue_.empty())
                    due_.wait(lock);
                else
                    due_.wait_until(lock, queue_.begin()->first.first);
                continue;
            }
            if (inFlight_ >= window) {
                // Acknowledgements lost on the way would close the window for good.
                if (Clock::now() < windowMoved_ + ackPatience) {
                    due_.wait_until(lock, windowMoved_ + ackPatience);
                    continue;
                }
                inFlight_ = 0;
            }
            const Send send = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            // Noted before it leaves, so that a query that ends before this moment ended without it.
            const Clock::time_point now = Clock::now();
            sends_.push_back({now, send.status, send.part, send.copy});
            headers_.insert(send.frame.substr(0, 6) + send.frame.substr(8, 4));
            if (headers_.size() > 1 && !headersVaried_)
                headersVaried_ = now;
            if (send.completes && !answers_[*send.completes].sent)
                answers_[*send.completes].sent = now;
            const SocketAddress to = asker_;
            ++inFlight_;
            windowMoved_ = now;
            lock.unlock();
            Data datagram(send.frame);
            sockets_[send.socket].sendTo(to, datagram);
            lock.lock();
            if (datagram.getStatus() != 0)
                complaints_.push_back("the device could not send: " + std::to_string(datagram.getStatus()));
        }
    }

    const Freedoms freedoms_;
    UdpSocket sockets_[2]; ///< the one asked, and another
    std::thread receivers_[2];
    std::thread sender_;

    mutable std::mutex mutex_; // guards all below
    std::condition_variable due_;
    bool stopping_ = false;
    std::mt19937 chance_;
    SocketAddress asker_;
    std::map<std::uint32_t, std::uint32_t> requestTicks_; // by query, the tick count that its request carried
    std::vector<std::vector<std::string>> statuses_; ///< the packets of each status that the device has had
    bool steady_ = false;
    unsigned phaseLeft_ = 0;
    std::uint32_t frameCount_ = 0, answerCount_ = 0;
    std::vector<Send> lastAnswer_; ///< as it went out
    std::map<std::uint32_t, Answer> answers_;
    std::map<std::pair<Clock::time_point, std::uint64_t>, Send> queue_;
    std::uint64_t sequence_ = 0;
    /// Frames that the device sent and that have not been acknowledged: a device that sends hundreds at once
    /// loses most of them in the computer's full socket, and the test would then time its own losses.
    static constexpr unsigned window = 32;
    static constexpr auto ackPatience = 50ms;
    unsigned inFlight_ = 0;
    Clock::time_point windowMoved_;
    std::vector<Sent> sends_;
    std::set<std::string> headers_;
    std::optional<Clock::time_point> headersVaried_;
    std::vector<std::string> complaints_;
};

/// What comes up to the host, cut into the answers that it holds, each with the moment at which it ended.
class Answers {
public:
    struct Came {
        Clock::time_point at;
        std::optional<std::uint32_t> status; ///< none for parts that make no answer of the device's
        std::string what;
    };

    explicit Answers(const Device& device) : device_(device) {}

    /// On the thread that hands the packet up, before the call that handed it up returns.
    void add(std::string_view packet) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        if (packet.empty() || isKeepWaiting(packet))
            return; // an empty one stands for an answer that was too long
        std::uint32_t status = 0, part = 0, parts = 0;
        const std::string text(packet);
        if (text.size() < 6 ||
            std::sscanf(text.c_str() + 6, "status %u part %u of %u;", &status, &part, &parts) != 3) {
            breakOff(now, "bytes of no answer: " + toHexDump(asBytes(packet.substr(0, 16))));
            return;
        }
        if (!open_.empty() && (status != openStatus_ || part != open_.size()))
            breakOff(now, "part " + std::to_string(open_.size() - 1) + " of " + std::to_string(openStatus_) +
                              " followed by part " + std::to_string(part) + " of " + std::to_string(status));
        else if (open_.empty() && part != 0)
            breakOff(now, "part " + std::to_string(part) + " of " + std::to_string(status) + " alone");
        if (part != open_.size())
            return;
        openStatus_ = status;
        open_.push_back(text);
        if (open_.size() == parts) {
            if (open_ == device_.packetsOf(status))
                came_.push_back({now, status, std::to_string(status)});
            else
                came_.push_back({now, std::nullopt, std::to_string(status) + " altered"});
            open_.clear();
        }
    }

    std::vector<Came> between(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        std::vector<Came> found;
        std::copy_if(came_.begin(), came_.end(), std::back_inserter(found),
                     [&](const Came& came) { return came.at >= from && came.at <= to; });
        return found;
    }

private:
    void breakOff(Clock::time_point now, const std::string& what) {
        came_.push_back({now, std::nullopt, what});
        open_.clear();
    }

    const Device& device_;
    mutable std::mutex mutex_; // guards all below
    std::vector<std::string> open_;
    std::uint32_t openStatus_ = 0;
    std::vector<Came> came_;
};

/// Acts when a query outlasts its limit, from a thread of its own.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::function<void()> act)
        : limit_(limit), thread_([this, act] {
              std::unique_lock lock(mutex_);
              while (!stopping_) {
                  if (!deadline_ || Clock::now() < *deadline_) {
                      changed_.wait_until(lock, deadline_.value_or(Clock::now() + 1h));
                      continue;
                  }
                  fired_ = true;
                  deadline_.reset();
                  lock.unlock();
                  act();
                  lock.lock();
              }
          }) {}

    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

    /// From now on, until the next call.
    void watch() {
        std::lock_guard lock(mutex_);
        deadline_ = Clock::now() + limit_;
        changed_.notify_all();
    }

    bool fired() const {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    const std::chrono::milliseconds limit_;
    mutable std::mutex mutex_; // guards all below
    std::condition_variable changed_;
    std::optional<Clock::time_point> deadline_;
    bool fired_ = false, stopping_ = false;
    std::thread thread_; // last, so that it starts when all else is there
};

std::uint32_t drawSeed() {
    if (const char* chosen = std::getenv("IP1_POLLING_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10));
    return std::random_device()();
}

class StatusPolling : public SystemTest, public testing::WithParamInterface<Kind> {};

TEST_P(StatusPolling, GivesEachQueryItsOwnAnswerAsSoonAsItHasCome) {
    const Kind& kind = GetParam();
    const std::uint32_t seed = drawSeed();
    std::mt19937 chance(seed);
    const Freedoms freedoms = draw(kind, chance);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (IP1_POLLING_SEED repeats it): " + freedoms.describe());

    registry.set(localKey + "Settings", "BidiTimeout", kind.timeout);
    const Stalls stalls;
    Device device(freedoms, chance());
    Answers answers(device);
    Connection bidi(module, "bidi",
                    elements({{"Address", Device::address}, {"UdpPort", std::to_string(device.port)}}));
    bidi.host.onReceive = [&answers](Data& packet) { answers.add(packet.text()); };
    ASSERT_EQ(bidi.open(), 0u);

    std::map<std::string, int> faultCounts, inherentCounts;
    std::vector<std::string> examples;
    std::vector<Clock::duration> durations;
    struct Call {
        std::uint32_t query;
        DWORD askedAt, returnedAt; // tick counts
    };
    std::vector<Call> calls;
    const Clock::time_point begun = Clock::now();
    std::uint32_t query = 0;
    bool hung = false;
    Watchdog watchdog(hangLimit(kind.timeout), [&bidi] { bidi.close(); });
    for (const bool gaps : {false, true}) {
        for (int poll = 0; poll < 100 && !hung && Clock::now() - begun < pollingBudget; ++poll, ++query) {
            if (gaps)
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + chance() % 8));
            const std::string request = hex("A5 00 05 10 27 01") + u16(query);
            watchdog.watch();
            const Clock::time_point start = Clock::now();
            const DWORD askedAt = GetTickCount();
            const std::uint32_t status = bidi.walk("bidiDataVisitor", request);
            calls.push_back({query, askedAt, GetTickCount()});
            const Clock::time_point end = Clock::now();
            hung = watchdog.fired();
            const Clock::duration took = end - start;
            durations.push_back(took);

            // The outcome, against what the device did for this query.
            const std::optional<Device::Answer> meant = device.answerTo(query);
            const std::vector<Answers::Came> came = answers.between(start, end);
            const bool sent = meant && meant->sent && *meant->sent <= end;
            const bool sentInTime =
                meant && meant->sent &&
                (kind.timeout == infinite || *meant->sent - start < std::chrono::milliseconds(kind.timeout));
            const std::uint32_t expected = meant && meant->oversized ? answerTooLong : 0;
            const auto cameUp = [&](auto condition) {
                return std::any_of(came.begin(), came.end(), condition);
            };
            std::vector<std::string> faults, inherent;
            if (hung)
                faults.push_back("hung until the connection was closed");
            else if (status == answerTooLong && !meant && kind.parts > mostParts)
                // Its request was lost, and a copy of the last answer, too long as they all are, came.
                inherent.push_back("ended on a copy of the answer before, while the device had no request");
            else if (status != expected && !(status == timedOut && !sentInTime))
                faults.push_back("gave " + std::to_string(status));
            if (status == 0 && expected == 0 && meant) {
                if (cameUp([&](const Answers::Came& answer) { return answer.status == meant->status; })) {
                    // Before the device sent it, an answer with its very packets came up: the host cannot
                    // tell the two apart, whatever the headers of their replies said.
                    if (!sent)
                        inherent.push_back("ended on a copy of the same packets as its answer");
                } else if (cameUp([&](const Answers::Came& answer) {
                               return answer.status && device.sentAgainAsIfMeant(
                                                           *answer.status, start - graceAfterAnswer, end);
                           })) {
                    inherent.push_back("ended on a copy that the device had just sent, while its headers "
                                       "had never varied");
                } else if (cameUp([&](const Answers::Came& answer) {
                               return answer.status ? device.sentMeanwhile(*answer.status,
                                                                           start - graceAfterAnswer, end)
                                                    : device.sentOtherMeanwhile(
                                                          meant->status, start - graceAfterAnswer, end);
                           })) {
                    // Nothing in a reply names its request: an answer that the device sent again, or late,
                    // while the query waited may stand in for its own, which came later or also looks like a
                    // copy. It must stay rare, or the module falls behind.
                    inherent.push_back(standIn);
                } else {
                    faults.push_back("did not have its own answer");
                }
            }
            if (expected == 0 && cameUp([](const Answers::Came& answer) { return !answer.status; })) {
                // Parts of an answer that the device sent late, or again, after the query had begun may join
                // its own answer's: nothing in them says that they are older.
                if (meant && device.sentOtherMeanwhile(meant->status, start - graceAfterAnswer, end))
                    inherent.push_back(standIn);
                else
                    faults.push_back("had parts that make no answer come up");
            }
            if (status == expected && sent && !hung) {
                // Over the bound the module has to read the frames up to the bound, which may take it
                // longer than it took the device to send them all: that must not take a time-out.
                const Clock::duration answered = *meant->sent - start;
                const Clock::duration limit =
                    meant->oversized
                        ? std::chrono::milliseconds(kind.timeout / 2)
                        : std::max<Clock::duration>(answered + graceAfterAnswer, slowAnswerFactor * answered);
                if (took > limit + stalls.longestBetween(start, end))
                    faults.push_back("waited long after its answer had come");
            }

            for (const std::string& fault : faults)
                ++faultCounts[fault];
            for (const std::string& reason : inherent)
                ++inherentCounts[reason];
            if (!faults.empty() && examples.size() < 8) {
                std::string text = "query " + std::to_string(query) + (gaps ? " (after a gap)" : "") + ": ";
                for (const std::string& fault : faults)
                    text += fault + "; ";
                text += "status " + std::to_string(status) + " after " + milliseconds(took) + "; the device ";
                if (!meant)
                    text += "had no request";
                else if (!meant->sent)
                    text += "had not sent its answer " + std::to_string(meant->status) + " yet";
                else
                    text += "sent its answer " + std::to_string(meant->status) + " after " +
                            milliseconds(*meant->sent - start);
                text += "; came up:";
                for (const Answers::Came& answer : came)
                    text += " " + answer.what + ",";
                examples.push_back(came.empty() ? text + " nothing" : text.substr(0, text.size() - 1));
            }
        }
    }

    std::sort(durations.begin(), durations.end());
    std::cout << kind.name << ": " << durations.size() << " queries, the median took "
              << milliseconds(durations[durations.size() / 2]) << ", the longest "
              << milliseconds(durations.back()) << "\n";
    for (const auto& [reason, count] : inherentCounts)
        std::cout << "  " << count << " " << reason << "\n";
    if (inherentCounts[standIn] > static_cast<int>(query / queriesPerStandIn))
        ADD_FAILURE() << inherentCounts[standIn] << " of " << query << " queries ended on an answer that the "
                      << "device sent again or late meanwhile: it falls behind";
    if (!faultCounts.empty()) {
        std::string summary;
        for (const auto& [fault, count] : faultCounts)
            summary += "\n  " + std::to_string(count) + " " + fault;
        for (const std::string& example : examples)
            summary += "\n  " + example;
        ADD_FAILURE() << "of " << query << " queries"
                      << (hung          ? " (stopped at the hang)"
                          : query < 200 ? " (stopped for time)"
                                        : "")
                      << ":" << summary;
    }
    // The request carries the moment's tick count: one of the call that sent it, and so never less than the
    // last request's.
    std::vector<std::string> wrongTicks;
    for (const Call& call : calls) {
        const std::optional<std::uint32_t> ticks = device.requestTicks(call.query);
        if (ticks && (static_cast<std::int32_t>(*ticks - call.askedAt) < 0 ||
                      static_cast<std::int32_t>(call.returnedAt - *ticks) < 0))
            wrongTicks.push_back("query " + std::to_string(call.query) + " carried " +
                                 std::to_string(*ticks) + ", its call ran from " +
                                 std::to_string(call.askedAt) + " to " + std::to_string(call.returnedAt));
    }
    if (!wrongTicks.empty())
        ADD_FAILURE() << wrongTicks.size()
                      << " requests carried a tick count from outside their call, the first: "
                      << wrongTicks.front();
    const std::vector<std::string> complaints = device.complaints();
    if (!complaints.empty()) {
        std::string list;
        for (std::size_t index = 0; index < std::min<std::size_t>(complaints.size(), 5); ++index)
            list += "\n  " + complaints[index];
        ADD_FAILURE() << complaints.size() << " complaints of the device, the first:" << list;
    }
}

const Kind kinds[] = {
    {"HeaderBytesZero", Header::zero},
    {"CountingPerFrame", Header::countPerFrame},
    {"CountingPerAnswer", Header::countPerAnswer},
    {"EchoingTheTickCount", Header::echoTicks},
    {"EchoingTheFirstFourBytes", Header::echoFirstFour},
    {"OneAlternatingBit", Header::alternatingBit},
    {"AShortCycle", Header::cycle},
    {"PartsInAnyOrder", std::nullopt, anyOrder},
    {"KeepWaitingBeforeAndAmongTheParts", std::nullopt, waitsBefore | waitsAmong, anyOrder},
    {"EveryFrameTwice", std::nullopt, twice, anyOrder},
    {"TheLastAnswerAgainFirst", std::nullopt, lastAgainFirst, anyOrder},
    {"OneAnswerInFiveAgainSoonAfter", std::nullopt, againSoonAfter, anyOrder},
    {"OneAnswerInTen300msLate", std::nullopt, late, anyOrder},
    {"FromAnotherPort", std::nullopt, otherPort, anyOrder},
    {"AMix", std::nullopt, 0, everything},
    {"AnotherMix", std::nullopt, 0, everything},
    {"AThirdMix", std::nullopt, 0, everything},
    {"CopiesUnderAnInfiniteTimeout", std::nullopt, lastAgainFirst | againSoonAfter, everything, infinite},
    {"MoreThan256Parts", std::nullopt, 0, everything, bidiTimeout, 300},
};

INSTANTIATE_TEST_SUITE_P(Devices, StatusPolling, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<Kind>& each) {
                             return std::string(each.param.name);
                         });

} // namespace
} // namespace pyx::test
