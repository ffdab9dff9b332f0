// A scanner and a network adapter as their makers would write them from the wire formats and the host guide
// alone, on raw Winsock, sharing nothing with the module. Each says what it means at random, seeded: a
// failure names the seed, and --gtest_random_seed gives it back.

#include "tests/system/DiscoveryTest.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <set>
#include <thread>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t scanControlPort = 5000;
constexpr std::uint16_t discoveryPort = 9200;
constexpr std::uint16_t queryPort = 9300;
constexpr std::uint16_t otherQueryPort = 9340;

/// How often a peer's waits look whether it is to stop.
constexpr auto glance = 50ms;
/// How long to wait for what only ends a test that has gone wrong already.
constexpr auto aWhile = 5s;

/// The seed of this run: the one asked for, or a fresh one.
std::uint32_t seedOfThisRun() {
    const int chosen = GTEST_FLAG_GET(random_seed);
    return chosen > 0 ? static_cast<std::uint32_t>(chosen) : std::random_device{}() % 99999 + 1;
}

/// A loopback address for this test alone. The checked module and the product run the same tests side by
/// side, so the module's folder counts too.
std::string ownLoopbackAddress() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::uint32_t hash = 2166136261u;
    for (char c : std::string(test->test_suite_name()) + "." + test->name() + Module::folder().string())
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return "127." + std::to_string(100 + hash % 100) + "." + std::to_string(hash >> 8 & 0xFF) + "." +
           std::to_string(1 + (hash >> 16) % 254);
}

std::size_t between(std::mt19937& random, std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

bool oneIn(std::mt19937& random, std::size_t n) {
    return between(random, 1, n) == 1;
}

/// A unit as a failure shows it: its size and how it begins.
std::string describe(const std::string& unit) {
    std::string shown;
    for (unsigned char c : unit.substr(0, 40))
        shown += c >= 0x20 && c < 0x7F
                     ? std::string(1, static_cast<char>(c))
                     : "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 0xF];
    return "[" + std::to_string(unit.size()) + " bytes] \"" + shown + (unit.size() > 40 ? "...\"" : "\"");
}

/// Empty when both hold the same units in the same order; else where they part.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
    for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
        if (i == expected.size())
            return "after all " + std::to_string(i) + " expected, unit " + std::to_string(i) +
                   " came up: " + describe(got[i]);
        if (i == got.size())
            return "only " + std::to_string(i) + " of " + std::to_string(expected.size()) +
                   " came up; the first missing: " + describe(expected[i]);
        if (expected[i] != got[i])
            return "unit " + std::to_string(i) + " should be " + describe(expected[i]) + ", came up as " +
                   describe(got[i]);
    }
    return {};
}

/// What has come so far, once `done` holds or the patience has run out.
template <class Item, class Condition>
std::vector<Item> settled(const Inbox<Item>& inbox, Condition done) {
    try {
        return inbox.awaitUntil(done);
    } catch (const std::runtime_error&) {
        return inbox.all();
    }
}

// The peers' own sockets.

struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

class PeerSocket {
public:
    PeerSocket() = default;
    PeerSocket(int type, const std::string& address, std::uint16_t port)
        : handle_(::socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)) {
        const sockaddr_in local = endpoint(address, port);
        if (handle_ == INVALID_SOCKET ||
            ::bind(handle_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("a peer cannot bind " + address + ":" + std::to_string(port) +
                                     ", error " + std::to_string(WSAGetLastError()));
        if (type == SOCK_STREAM) {
            const BOOL on = TRUE;
            setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        }
    }
    explicit PeerSocket(SOCKET handle) : handle_(handle) {}
    PeerSocket(PeerSocket&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_SOCKET)) {}
    PeerSocket& operator=(PeerSocket&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~PeerSocket() {
        if (handle_ != INVALID_SOCKET)
            closesocket(handle_);
    }

    static sockaddr_in endpoint(const std::string& address, std::uint16_t port) {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(port);
        result.sin_addr.s_addr = inet_addr(address.c_str());
        return result;
    }

    SOCKET get() const { return handle_; }

    /// Whether something waits to be read.
    bool readable(std::chrono::milliseconds wait) const {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(handle_, &set);
        timeval time{0, static_cast<long>(std::chrono::microseconds(wait).count())};
        return select(0, &set, nullptr, nullptr, &time) == 1;
    }

    void sendAll(std::string_view bytes) const {
        while (!bytes.empty()) {
            const int sent = ::send(handle_, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (sent <= 0)
                throw std::runtime_error("a peer cannot send, error " + std::to_string(WSAGetLastError()));
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

private:
    SOCKET handle_ = INVALID_SOCKET;
};

/// Where a sender cuts its bytes, and whether it pauses after each piece, so that the other end receives
/// the pieces apart. `chosen` are cuts that must be among them, each with a pause.
std::vector<std::pair<std::size_t, bool>> cutsOf(std::size_t size, std::mt19937& random,
                                                 std::vector<std::size_t> chosen = {}) {
    std::vector<std::pair<std::size_t, bool>> cuts;
    for (std::size_t at : chosen)
        cuts.emplace_back(at, true);
    for (std::size_t at = 0;;) {
        switch (between(random, 0, 3)) {
        case 0:
            at += between(random, 1, 4);
            break;
        case 1:
            at += between(random, 5, 100);
            break;
        case 2:
            at += between(random, 101, 3000);
            break;
        default:
            at += between(random, 3001, 20000);
            break;
        }
        if (at >= size)
            break;
        cuts.emplace_back(at, oneIn(random, 2));
    }
    std::erase_if(cuts, [size](const auto& cut) { return cut.first == 0 || cut.first >= size; });
    std::ranges::sort(cuts);
    return cuts;
}

void sendInPieces(const PeerSocket& socket, std::string_view bytes,
                  const std::vector<std::pair<std::size_t, bool>>& cuts) {
    std::size_t from = 0;
    for (const auto& [at, pause] : cuts) {
        if (at <= from)
            continue;
        socket.sendAll(bytes.substr(from, at - from));
        from = at;
        if (pause)
            std::this_thread::sleep_for(1ms);
    }
    socket.sendAll(bytes.substr(from));
}

std::string bigEndian32(std::size_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

/// Printable text without capitals, so that it never holds a keyword of the scan stream.
std::string plainText(std::mt19937& random, std::size_t size) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,:;-_/";
    std::string text(size, ' ');
    for (char& c : text)
        c = letters[between(random, 0, sizeof letters - 2)];
    return text;
}

/// A network scanner. Its control side listens on the scanner's port for the host's messages and answers
/// each with up to three messages of random lengths, empty ones among them, sent whole or in random pieces;
/// its data side connects to where the host listens and streams what it is given.
class Scanner {
public:
    /// Its last answer, to the host's message `lastRequest`.
    static constexpr char lastRequest[] = "<Last/>";
    static constexpr char lastAnswer[] = "<Done/>";

    Scanner(std::string address, std::uint32_t seed)
        : address_(std::move(address)), listener_(SOCK_STREAM, address_, scanControlPort), random_(seed) {
        if (::listen(listener_.get(), 1) != 0)
            throw std::runtime_error("the scanner cannot listen");
        control_ = std::thread([this] { serveControl(); });
    }
    ~Scanner() {
        stop_ = true;
        control_.join();
    }

    Inbox<std::string> requests; ///< what the host said, message by message
    Inbox<std::string> answers;  ///< what the scanner said, message by message

    void connectData(const std::string& hostAddress, std::uint16_t port) {
        data_ = PeerSocket(SOCK_STREAM, address_, 0);
        const sockaddr_in host = PeerSocket::endpoint(hostAddress, port);
        if (::connect(data_.get(), reinterpret_cast<const sockaddr*>(&host), sizeof host) != 0)
            throw std::runtime_error("the scanner cannot connect to " + hostAddress + ":" +
                                     std::to_string(port) + ", error " + std::to_string(WSAGetLastError()));
    }
    const PeerSocket& data() const { return data_; }
    /// Ends the stream in the orderly way, and waits a while for the host to end its side.
    void hangUp() {
        shutdown(data_.get(), SD_SEND);
        char byte;
        for (auto until = Clock::now() + aWhile; Clock::now() < until;)
            if (data_.readable(glance) && recv(data_.get(), &byte, 1, 0) <= 0)
                break;
        data_ = PeerSocket();
    }

private:
    void serveControl() {
        const auto until = Clock::now() + 2 * patience;
        while (!stop_ && Clock::now() < until && !listener_.readable(glance)) {
        }
        if (stop_ || Clock::now() >= until)
            return;
        const PeerSocket host(accept(listener_.get(), nullptr, nullptr));
        const BOOL on = TRUE;
        setsockopt(host.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        for (int count = 0; count < 1000; ++count) {
            const std::optional<std::string> prefix = receive(host, 4, until);
            if (!prefix)
                return;
            const auto* p = reinterpret_cast<const unsigned char*>(prefix->data());
            const std::optional<std::string> request =
                receive(host, std::size_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3], until);
            if (!request)
                return;
            requests.add(*request);
            answer(host, *request == lastRequest);
        }
    }

    void answer(const PeerSocket& host, bool last) {
        std::vector<std::string> messages;
        for (std::size_t count = between(random_, 0, 3); count > 0; --count)
            messages.push_back(message_(randomLength()));
        if (last)
            messages.push_back(lastAnswer);
        std::string bytes;
        for (const std::string& message : messages) {
            answers.add(message);
            bytes += bigEndian32(message.size()) + message;
        }
        if (oneIn(random_, 4))
            host.sendAll(bytes);
        else
            sendInPieces(host, bytes, cutsOf(bytes.size(), random_));
    }

    std::size_t randomLength() {
        switch (between(random_, 0, 5)) {
        case 0:
        case 1:
            return 0;
        case 2:
            return between(random_, 1, 8);
        case 3:
            return between(random_, 9, 500);
        case 4:
            return between(random_, 501, 8000);
        default:
            return between(random_, 8001, 70000);
        }
    }

    /// A message that tells itself from every other: its number, then text.
    std::string message_(std::size_t size) {
        std::string text = "<m" + std::to_string(++said_) + ">" + plainText(random_, size);
        text.resize(size);
        return text;
    }

    /// Exactly `size` bytes; nothing if the host hangs up, the scanner is to stop or time runs out.
    std::optional<std::string> receive(const PeerSocket& host, std::size_t size,
                                       Clock::time_point until) const {
        std::string bytes(size, '\0');
        for (std::size_t got = 0; got < size;) {
            if (stop_ || Clock::now() >= until)
                return std::nullopt;
            if (!host.readable(glance))
                continue;
            const int n = recv(host.get(), bytes.data() + got, static_cast<int>(size - got), 0);
            if (n <= 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    }

    Winsock winsock_;
    const std::string address_;
    const PeerSocket listener_;
    std::mt19937 random_; // the control thread's
    std::size_t said_ = 0;
    PeerSocket data_;
    std::atomic<bool> stop_ = false;
    std::thread control_;
};

/// A scan job as a scanner streams it, and the units that the host is to get of it.
struct ScanJob {
    std::string bytes;
    std::vector<std::string> units;
    /// Where a block's data begin: a cut falls there, or just before or after.
    std::vector<std::size_t> edges;
};

/// Lines, and blocks whose data hold the words for a cancel, line feeds and block headers among other bytes.
ScanJob makeScanJob(std::mt19937& random) {
    ScanJob job;
    for (int item = 0; item < 60; ++item) {
        if (oneIn(random, 2)) {
            const std::string line = plainText(random, between(random, 0, 200)) + "\n";
            job.bytes += line;
            job.units.push_back(line);
            continue;
        }
        const std::string before = oneIn(random, 2) ? "" : plainText(random, between(random, 1, 12));
        std::size_t size = 0;
        switch (between(random, 0, 7)) {
        case 0:
            break;
        case 1:
        case 2:
            size = between(random, 1, 30);
            break;
        case 3:
        case 4:
            size = between(random, 31, 4096);
            break;
        default:
            size = between(random, 4097, 40000);
            break;
        }
        std::string digits = std::to_string(size);
        // The keyword, six digits, a line feed and five bytes of its own: 18 before the data.
        std::string block = "BLOCK=" + std::string(6 - digits.size(), '0') + digits + "\n" + "#" +
                            std::to_string(between(random, 1000, 9999));
        const std::size_t header = block.size();
        while (block.size() < header + size) {
            switch (block.size() == header ? between(random, 0, 1) : between(random, 0, 5)) {
            case 0:
                block += "JOBCANCEL";
                break;
            case 1:
                block += std::string("\xF0\x00", 2);
                break;
            case 2:
                block += "BLOCK=000100\n";
                break;
            case 3:
                block += "\n";
                break;
            default:
                for (std::size_t n = between(random, 1, 64); n > 0; --n)
                    block += static_cast<char>(between(random, 0, 255));
            }
        }
        block.resize(header + size);
        const std::size_t dataAt = job.bytes.size() + before.size() + header;
        job.edges.push_back(dataAt - between(random, 0, 3) + between(random, 0, 3));
        job.bytes += before + block;
        job.units.push_back(before);
        job.units.push_back(block);
    }
    return job;
}

/// One variable of an adapter's answer.
struct AdapterVariable {
    std::uint8_t id;
    std::string value;
};

/// A network adapter with three printer ports, found by its address and asked for its variables. It
/// answers the query in one to three parts, each a whole packet, the variables spread over them at random,
/// and sends the parts in a random order.
class NetworkAdapter {
public:
    static constexpr char macText[] = "02005e102030";

    NetworkAdapter(std::string address, std::uint32_t seed)
        : address_(std::move(address)), discovery_(SOCK_DGRAM, address_, discoveryPort),
          queries_(SOCK_DGRAM, address_, queryPort), otherQueries_(SOCK_DGRAM, address_, otherQueryPort),
          random_(seed), thread_([this] { serve(); }) {}
    ~NetworkAdapter() {
        stop_ = true;
        thread_.join();
    }

    /// Into how many parts the next answers go.
    std::atomic<std::size_t> parts = 1;
    /// Each answer as it went: the parts in the order sent, and the ids in each.
    Inbox<std::string> splits;

private:
    void serve() {
        for (const auto until = Clock::now() + 4 * patience; !stop_ && Clock::now() < until;) {
            if (discovery_.readable(0ms))
                hearDiscovery();
            else if (queries_.readable(0ms))
                hearQuery();
            else if (otherQueries_.readable(0ms))
                drop(otherQueries_); // one port answers; the other only hears
            else
                std::this_thread::sleep_for(1ms);
        }
    }

    void hearDiscovery() {
        const auto [asker, bytes] = receiveFrom(discovery_);
        if (bytes == "descubrimiento")
            sendTo(discovery_, asker, std::string("\x00\xFE", 2) + "peer");
    }

    void hearQuery() {
        const auto [asker, frame] = receiveFrom(queries_);
        // 01 00 00 channel ticks(4), then A5 length(2) flags E0 D7 00 and the (group, id) pairs.
        if (frame.size() < 15 || frame.compare(0, 3, std::string("\x01\x00\x00", 3)) != 0 ||
            frame.compare(12, 2, "\xE0\xD7") != 0)
            return; // an acknowledgement of a part, or nothing of ours
        std::vector<AdapterVariable> answer;
        for (std::size_t at = 15; at + 1 < frame.size(); at += 2)
            if (frame[at] == 6)
                answer.push_back({static_cast<std::uint8_t>(frame[at + 1]), valueOf(frame[at + 1])});
        std::ranges::shuffle(answer, random_);

        // Each part gets at least one variable; the rest fall at random.
        const std::size_t count = std::clamp<std::size_t>(parts, 1, answer.size());
        std::vector<std::size_t> partOf(answer.size());
        for (std::size_t i = 0; i < answer.size(); ++i)
            partOf[i] = i < count ? i : between(random_, 0, count - 1);
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::ranges::shuffle(order, random_);

        std::string split;
        for (std::size_t part : order) {
            std::string packet = std::string("\xA5\x00\x00", 3) +
                                 static_cast<char>(part + 1 < count ? 0xA0 : 0x80) +
                                 std::string("\xE0\xD7\x00", 3);
            split += " part " + std::to_string(part) + ":";
            for (std::size_t i = 0; i < answer.size(); ++i)
                if (partOf[i] == part) {
                    packet += std::string{'\x06', static_cast<char>(answer[i].id),
                                          static_cast<char>(answer[i].value.size())} +
                              answer[i].value;
                    split += " " + std::to_string(answer[i].id);
                }
            packet[1] = static_cast<char>((packet.size() - 3) >> 8);
            packet[2] = static_cast<char>(packet.size() - 3);
            // any(2) echo(4) part(2) any(4), then the packet
            const std::string header = std::string("\x00\x00", 2) + frame.substr(4, 4) +
                                       std::string{'\0', static_cast<char>(part)} + std::string(4, '\0');
            sendTo(queries_, asker, header + packet);
        }
        splits.add(split);
    }

    static std::string valueOf(char id) {
        switch (id) {
        case 0:
            return std::string("\x02\x00\x5E\x10\x20\x30", 6);
        case 0x22:
            return "Peer Adapter";
        case 0x0C:
            return std::string("\x01\x00\x01\x01\x00\x02", 6) + std::string(10, '\xFF');
        case 0x16:
            return "\x03";
        case 0x15:
            return std::string("\x01\x01", 2);
        case 0x21:
            return std::string("\x00\x00\x0C\x00", 4);
        case 0x44:
            return std::string(4, '\0');
        default:
            return {};
        }
    }

    static std::pair<sockaddr_in, std::string> receiveFrom(const PeerSocket& socket) {
        sockaddr_in sender{};
        int size = sizeof sender;
        std::string bytes(8192, '\0');
        const int n = recvfrom(socket.get(), bytes.data(), static_cast<int>(bytes.size()), 0,
                               reinterpret_cast<sockaddr*>(&sender), &size);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return {sender, bytes};
    }
    static void drop(const PeerSocket& socket) { receiveFrom(socket); }
    static void sendTo(const PeerSocket& socket, const sockaddr_in& to, const std::string& bytes) {
        sendto(socket.get(), bytes.data(), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    Winsock winsock_;
    const std::string address_;
    const PeerSocket discovery_;
    const PeerSocket queries_;
    const PeerSocket otherQueries_;
    std::mt19937 random_; // the thread's
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

/// A seed for the test, named by each failure.
struct Seeded {
    const std::uint32_t seed = seedOfThisRun();
    const testing::ScopedTrace trace{__FILE__, __LINE__,
                                     "seed " + std::to_string(seed) +
                                         "; run it again with --gtest_random_seed=" + std::to_string(seed)};
    std::mt19937 random{seed};
};

class PeerScanner : public SystemTest, protected Seeded {
protected:
    const std::string address = ownLoopbackAddress();
    Scanner scanner{address, seed + 1};
};

TEST_F(PeerScanner, HandsUpEveryControlMessageOnceInItsPlaceEmptyOnesToo) {
    Connection control(module, "scanBidi", elements({{"Address", address}}));
    Inbox<std::uint32_t> statuses;
    control.host.onReceive = [&statuses](Data& data) { statuses.add(data.getStatus()); };
    ASSERT_EQ(control.open(), 0u);

    std::vector<std::string> said;
    for (int i = 0; i < 30; ++i)
        said.push_back("<Request n=\"" + std::to_string(i) + "\"/>");
    said.push_back(Scanner::lastRequest);
    for (const std::string& request : said)
        ASSERT_EQ(control.walk("bidiDataVisitor", request), 0u);

    const std::vector<std::string> got = settled(control.host.received, [](const auto& units) {
        return !units.empty() && units.back() == Scanner::lastAnswer;
    });
    const std::vector<std::string> answers = scanner.answers.all();
    EXPECT_EQ(firstDifference(answers, got), "");
    EXPECT_EQ(std::ranges::count(answers, ""), std::ranges::count(got, "")) << "empty messages";
    EXPECT_THAT(statuses.all(), testing::Each(0u));
    EXPECT_EQ(firstDifference(said, scanner.requests.all()), "") << "what the scanner heard";
}

TEST_F(PeerScanner, HandsUpEveryLineAndBlockWholeAndCancelsOnlyOutsideABlock) {
    // As a host does it: the local end towards the scanner, from the control connection, is where the
    // data connection listens. A host would tell the scanner the port in a control message; here the test
    // tells it.
    Connection control(module, "scanBidi", elements({{"Address", address}}));
    ASSERT_EQ(control.open(), 0u);
    Data local;
    ASSERT_EQ(control.walk("getIpInfoVisitor", &local), 0u);
    Connection stream(module, "scanData", elements({{"Address", address}}));
    Inbox<std::uint32_t> statuses;
    stream.host.onReceive = [&statuses](Data& data) { statuses.add(data.getStatus()); };
    ASSERT_EQ(stream.open(), 0u);
    ASSERT_EQ(stream.walk("setIpInfoVisitor", &local), 0u);
    std::string listening;
    for (auto until = Clock::now() + aWhile; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        Data where;
        ASSERT_EQ(stream.walk("getIpInfoVisitor", &where), 0u);
        if (findLong(where.text(), vars::portNumber).value_or(0) != 0) {
            listening = std::string(where.text());
            break;
        }
    }
    ASSERT_NE(listening, "") << "the data connection never told its port";
    scanner.connectData(findString(listening, vars::address).value(),
                        static_cast<std::uint16_t>(findLong(listening, vars::portNumber).value()));

    const ScanJob job = makeScanJob(random);
    sendInPieces(scanner.data(), job.bytes, cutsOf(job.bytes.size(), random, job.edges));
    std::vector<std::string> expected = job.units;
    if (settled(stream.host.received, [&job](const auto& units) {
            return units.size() >= job.units.size();
        }).size() >= job.units.size()) {
        // Outside a block a cancel goes up at once, with no line feed; only what has arrived is in it.
        expected.push_back(oneIn(random, 2) ? std::string("\xF0\x00", 2) + "stop" : "xyJOBCANCEL");
        scanner.data().sendAll(expected.back());
        settled(stream.host.received,
                [&expected](const auto& units) { return units.size() >= expected.size(); });
    }
    scanner.hangUp();
    for (auto until = Clock::now() + aWhile; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        Data status;
        stream.walk("getTcpConnectedStatus", &status);
        if (findLong(status.text(), vars::connected) == 0u && findLong(status.text(), vars::listening) == 1u)
            break;
    }

    EXPECT_EQ(firstDifference(expected, stream.host.received.all()), "");
    EXPECT_THAT(statuses.all(), testing::Each(0u));
}

/// Name it Discovery..., so that it takes turns with the other discoveries.
class DiscoveryOfAPeerAdapter : public DiscoveryTest, protected Seeded {
protected:
    DiscoveryOfAPeerAdapter() { setTimeout("9200UnicastDiscoveryTimeout", 5000); }

    // Under Wine a UDP socket bound to any other address of the loopback interface sends from 127.0.0.1,
    // and hears what comes to it there: only at 127.0.0.1 does the adapter answer from where it was asked.
    const std::string address = "127.0.0.1";
    NetworkAdapter adapter{address, seed + 1};
};

TEST_F(DiscoveryOfAPeerAdapter, GivesTheSameRecordsHoweverItsAnswerIsSplit) {
    std::vector<std::string> first;
    std::size_t runs = 0;
    for (; runs < 12; ++runs) {
        const std::size_t run = runs;
        adapter.parts = 1 + run % 3;
        const std::vector<std::string> records = discoverAt(address);
        const std::vector<std::string> splits = adapter.splits.all();
        SCOPED_TRACE("run " + std::to_string(run) + "," + (splits.empty() ? " no query" : splits.back()));
        if (run == 0) {
            // 01 00, 01 01, 00 02: two parallel ports and a serial one.
            EXPECT_THAT(valuesOf(records, vars::macAddress),
                        testing::Each(std::string(NetworkAdapter::macText)));
            EXPECT_THAT(valuesOf(records, vars::portType), testing::ElementsAre("Lpt1", "Lpt2", "Com1"));
            EXPECT_THAT(valuesOf(records, vars::queueNumber), testing::ElementsAre("11", "12", "21"));
            std::vector<std::uint32_t> handles;
            for (const std::string& record : records)
                handles.push_back(findLong(record, vars::handle).value_or(0));
            EXPECT_THAT(handles, testing::Each(testing::Ne(0u)));
            EXPECT_EQ(std::set(handles.begin(), handles.end()).size(), handles.size());
            first = records;
        } else {
            EXPECT_EQ(records, first);
        }
        if (HasFailure())
            break; // the first split that goes wrong tells all
    }
    EXPECT_EQ(adapter.splits.all().size(), std::min<std::size_t>(runs + 1, 12)) << "one query a run";
    EXPECT_THAT(refusals, testing::IsEmpty());
}

} // namespace
} // namespace pyx::test
