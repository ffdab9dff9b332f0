#include "tests/support/SimulatedDevice.h"

#include <winsock2.h>

#include <array>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace pyx::test {

namespace {

constexpr const char* controlAddress = "198.51.100.2";
constexpr u_short controlPort = 7000;
constexpr std::string_view hexDigits = "0123456789ABCDEF";

[[noreturn]] void fail(const std::string& problem) {
    throw std::runtime_error("simulated device: " + problem);
}

std::string percentEncoded(std::string_view bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        if (std::isalnum(byte))
            text += static_cast<char>(byte);
        else
            text += {'%', hexDigits[byte / 16], hexDigits[byte % 16]};
    }
    return text;
}

std::string percentDecoded(std::string_view text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%') {
            bytes +=
                static_cast<char>(hexDigits.find(text.at(at + 1)) * 16 + hexDigits.find(text.at(at + 2)));
            at += 2;
        } else {
            bytes += text[at];
        }
    }
    return bytes;
}

} // namespace

/// One connection to the devices' remote control.
class SimulatedDevice::Connection {
public:
    Connection() {
        WSADATA winsock;
        if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0)
            fail("Winsock does not start");
        socket_ = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// The far end closes its side once it has removed what this connection created.
    ~Connection() {
        char ignored = 0;
        if (shutdown(socket_, SD_SEND) == 0)
            recv(socket_, &ignored, 1, 0);
        closesocket(socket_);
        WSACleanup();
    }

    /// Connects and has one command carried out.
    Record ask(const std::string& command, const Fields& arguments) const {
        sockaddr_in control{};
        control.sin_family = AF_INET;
        control.sin_port = htons(controlPort);
        control.sin_addr.s_addr = inet_addr(controlAddress);
        if (connect(socket_, reinterpret_cast<const sockaddr*>(&control), sizeof control) != 0)
            fail("no remote control; run this through scripts/testbed");

        std::string line = command;
        for (const auto& [name, value] : arguments)
            line += ' ' + name + '=' + percentEncoded(value.text);
        sendAll(line + '\n');

        std::istringstream answer(receiveLine());
        std::string outcome;
        answer >> outcome;
        std::map<std::string, std::string> fields;
        for (std::string word; answer >> word;) {
            const auto equals = word.find('=');
            fields[word.substr(0, equals)] = percentDecoded(word.substr(equals + 1));
        }
        if (outcome != "ok")
            fail(command + ": " + fields["message"]);
        return Record(std::move(fields));
    }

private:
    void sendAll(std::string_view rest) const {
        while (!rest.empty()) {
            const int count = send(socket_, rest.data(), static_cast<int>(rest.size()), 0);
            if (count <= 0)
                fail("the remote control takes no command");
            rest.remove_prefix(static_cast<std::size_t>(count));
        }
    }

    std::string receiveLine() const {
        std::string line;
        std::array<char, 16384> buffer{};
        while (!line.ends_with('\n')) {
            const int count = recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (count <= 0)
                fail("the remote control gives no answer");
            line.append(buffer.data(), static_cast<std::size_t>(count));
        }
        return line;
    }

    SOCKET socket_ = INVALID_SOCKET;
};

std::string SimulatedDevice::Record::text(const std::string& name) const {
    if (!has(name))
        fail("no field " + name);
    return fields_.at(name);
}

std::vector<std::uint8_t> SimulatedDevice::Record::bytes(const std::string& name) const {
    const std::string value = text(name);
    return {value.begin(), value.end()};
}

SimulatedDevice::SimulatedDevice(const Fields& options)
    : owner_(std::make_unique<Connection>()), identity_(owner_->ask("create", options)) {}

SimulatedDevice::SimulatedDevice(SimulatedDevice&&) noexcept = default;

SimulatedDevice::~SimulatedDevice() = default;

std::string SimulatedDevice::address(std::uint32_t member) const {
    in_addr address{};
    address.s_addr = htonl(ntohl(inet_addr(identity_.text("address").c_str())) + member);
    return inet_ntoa(address);
}

SimulatedDevice::Record SimulatedDevice::run(const std::string& command, Fields arguments) const {
    arguments.push_back({"device", address()});
    // A connection for each command, so that a thread that waits holds up no other.
    return Connection().ask(command, arguments);
}

void SimulatedDevice::start(const std::string& command, Fields arguments) const {
    arguments.push_back({"background", true});
    run(command, std::move(arguments));
}

SimulatedDevice::Record SimulatedDevice::await(const std::string& kind, Fields wanted, std::size_t index,
                                               std::chrono::milliseconds limit) const {
    wanted.insert(wanted.end(), {{"kind", kind}, {"index", index}, {"timeoutMs", limit.count()}});
    return run("await", std::move(wanted));
}

std::size_t SimulatedDevice::count(const std::string& kind, Fields wanted) const {
    wanted.push_back({"kind", kind});
    return static_cast<std::size_t>(run("count", std::move(wanted)).number("count"));
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t soFar) {
    static constexpr auto table = [] {
        constexpr std::uint32_t polynomial = 0xEDB88320;
        std::array<std::uint32_t, 256> remainders{};
        for (std::uint32_t byte = 0; byte < remainders.size(); ++byte) {
            remainders[byte] = byte;
            for (int bit = 0; bit < 8; ++bit)
                remainders[byte] = (remainders[byte] >> 1) ^ (remainders[byte] % 2 != 0 ? polynomial : 0);
        }
        return remainders;
    }();

    std::uint32_t crc = ~soFar;
    for (const unsigned char byte : bytes)
        crc = table[(crc ^ byte) % table.size()] ^ (crc >> 8);
    return ~crc;
}

} // namespace pyx::test
