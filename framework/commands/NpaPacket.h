#pragma once

#include "export/common/text/Bytes.h"

#include <array>
#include <optional>

namespace pyx {

/// A view of bytes as an NPA packet, the unit of the devices' command language:
///
///     A5 | length (2, big-endian, counts what follows) | flags | command | sub-command | ...
///
/// The bytes may be anything: a field that is not there is nothing, and equals no number.
class NpaPacket {
public:
    static constexpr std::uint8_t startByte = 0xA5;
    static constexpr std::size_t flagsOffset = 3;
    /// The start byte and the length field, which the length does not count.
    static constexpr std::size_t prefixSize = 3;
    /// Up to and including the command.
    static constexpr std::size_t headerSize = 5;
    static constexpr std::size_t largestSize = prefixSize + 0xFFFF;

    enum Flag : std::uint8_t { responseExpected = 0x10, moreFollows = 0x20, control = 0x40, reply = 0x80 };

    /// A packet of that flags byte and command. The payload is at most largestSize - headerSize bytes.
    static Bytes make(std::uint8_t flags, std::uint8_t command, ByteView payload);
    /// Only its header, for callers that keep a buffer of their own.
    using Header = std::array<std::uint8_t, headerSize>;
    static Header makeHeader(std::uint8_t flags, std::uint8_t command, std::size_t payloadSize);

    explicit NpaPacket(ByteView bytes) : bytes_(bytes) {}

    std::optional<std::uint8_t> at(std::size_t offset) const {
        return offset < bytes_.size() ? std::optional(bytes_[offset]) : std::nullopt;
    }
    bool has(Flag flag) const { return (at(flagsOffset).value_or(0) & flag) != 0; }
    std::optional<std::uint8_t> command() const { return at(4); }
    std::optional<std::uint8_t> subCommand() const { return at(5); }
    /// The size of the whole packet, by its length field.
    std::optional<std::size_t> announcedSize() const;

    bool isWellFormed() const { return at(0) == startByte && bytes_.size() > flagsOffset; }
    /// One whole packet, which leaves nothing more to be sent.
    bool isComplete() const;
    /// "The answer is still being prepared", whatever its flags.
    bool isKeepWaiting() const;
    /// Whether this packet answers the request. What the request is too short to have is not compared.
    bool answers(const NpaPacket& request) const;

private:
    ByteView bytes_;
};

/// How many bytes at the front of a stream make its next packet; nothing until they have all come.
/// Bytes that are no packet cannot be cut, and count as one piece.
std::optional<std::size_t> sizeOfNextNpaPacket(ByteView stream);

} // namespace pyx
