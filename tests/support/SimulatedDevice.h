#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pyx::test {

/// A printer and scanner at the far end of the test bed's cable, for as long as this object lives.
/// Each has an IPv4 and an IPv6 address of its own, so tests can run side by side.
///
/// A device has options, takes commands and records events. All of them are listed at the top of the
/// files in tests/device/ (device, printer, bidi, discovery, scanner, traffic, web). A tour:
///
///     SimulatedDevice printer({{"stallAfter", 100'000}});     // expects a header and NPA packets
///     ... print to printer.address() or printer.address6() ...
///     printer.await("stalled");
///     printer.set({{"stallAfter", -1}});
///     const auto job = printer.await("job");                  // the first job, once it has ended
///     job.text("data"); job.number("crc") == crc32(sent); job.text("end") == "fin";
///     printer.await("echo");                                  // of its end-of-job datagram
///     printer.count("violation") == 0;
///
///     printer.set({{"answer", "toner low"}, {"parts", 3}, {"reorder", true}});
///     printer.await("request", 1).number("channel");          // the second query
///     printer.await("ack", {{"part", 2}});
///
///     SimulatedDevice found({{"discoverable", true}, {"variable.6.34", "Its name"}});
///     SimulatedDevice named({{"address", "198.51.100.201"}}); // printer1.test in tests/device/hosts
///     SimulatedDevice fleet({{"fleet", 1000}});               // address(0) to address(999)
///
///     scanner.run("connect", {{"port", port}});
///     scanner.run("send", {{"data", "LINFO=1\n"}, {"chunk", 3}, {"pauseMs", 1}});
///     scanner.run("scan", {{"blocks", 16}}).number("crc");
///     scanner.run("hangUp", {{"reset", true}});
///     scanner.run("certificates").bytes("authority");
///     scanner.await("post").text("credentials");
///
///     stranger.run("datagram", {{"port", port}, {"data", std::string(9000, 'x')}});
///     stranger.start("rubbish", {{"ports", "50001,50002"}});
///     stranger.await("done");
///
/// Any thread may call any operation at any time. Failures, a misspelt option and an event that does
/// not come among them, throw std::runtime_error.
class SimulatedDevice {
public:
    /// Text, bytes or a number.
    struct Value {
        Value(const char* value) : text(value) {}
        Value(std::string value) : text(std::move(value)) {}
        Value(std::string_view value) : text(value) {}
        Value(const std::vector<std::uint8_t>& value) : text(value.begin(), value.end()) {}
        Value(std::integral auto value) : text(std::to_string(value)) {}

        std::string text;
    };

    struct Field {
        std::string name;
        Value value;
    };
    using Fields = std::vector<Field>;

    /// An event, or the result of a command.
    class Record {
    public:
        explicit Record(std::map<std::string, std::string> fields) : fields_(std::move(fields)) {}

        bool has(const std::string& name) const { return fields_.contains(name); }
        std::string text(const std::string& name) const;
        std::vector<std::uint8_t> bytes(const std::string& name) const;
        std::int64_t number(const std::string& name) const { return std::stoll(text(name)); }

    private:
        std::map<std::string, std::string> fields_;
    };

    static constexpr std::chrono::milliseconds patience{60'000};

    explicit SimulatedDevice(const Fields& options = {});
    explicit SimulatedDevice(std::initializer_list<Field> options) : SimulatedDevice(Fields(options)) {}
    SimulatedDevice(SimulatedDevice&&) noexcept;
    /// The device is gone when this returns.
    ~SimulatedDevice();

    /// The IPv4 address; in a fleet, that of the given member.
    std::string address(std::uint32_t member = 0) const;
    std::string address6() const { return identity_.text("address6"); }
    /// Twelve lower-case hexadecimal digits: 0200 and the IPv4 address.
    std::string mac() const { return identity_.text("mac"); }

    void set(const Fields& options) const { run("set", options); }

    /// Carries out a command and gives its result.
    Record run(const std::string& command, Fields arguments = {}) const;
    /// Only begins it: the result becomes the event "done".
    void start(const std::string& command, Fields arguments = {}) const;

    /// Waits for an event of a kind, counted from 0. Events stay, and can be asked for again.
    Record await(const std::string& kind, std::size_t index = 0,
                 std::chrono::milliseconds limit = patience) const {
        return await(kind, Fields(), index, limit);
    }
    /// The same among the events whose fields have the wanted values.
    Record await(const std::string& kind, Fields wanted, std::size_t index = 0,
                 std::chrono::milliseconds limit = patience) const;
    /// How many such events there have been so far.
    std::size_t count(const std::string& kind, Fields wanted = {}) const;

private:
    class Connection;

    std::unique_ptr<Connection> owner_; ///< The device lives as long as this connection.
    Record identity_;
};

/// The checksum that devices report. Pass the result so far to go on with more bytes.
std::uint32_t crc32(std::string_view bytes, std::uint32_t soFar = 0);

} // namespace pyx::test
