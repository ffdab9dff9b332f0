#include "framework/commands/NpaPacket.h"

#include <algorithm>

namespace pyx {
namespace {

/// Its sub-commands are a language of their own, and most name their subject in the bytes after them.
constexpr std::uint8_t extensionCommand = 0xE0;

} // namespace

NpaPacket::Header NpaPacket::makeHeader(std::uint8_t flags, std::uint8_t command, std::size_t payloadSize) {
    const std::size_t length = headerSize - prefixSize + payloadSize;
    return {startByte, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), flags,
            command};
}

Bytes NpaPacket::make(std::uint8_t flags, std::uint8_t command, ByteView payload) {
    return ByteWriter(headerSize + payload.size())
        .bytes(makeHeader(flags, command, payload.size()))
        .bytes(payload)
        .take();
}

std::optional<std::size_t> NpaPacket::announcedSize() const {
    ByteReader reader(bytes_);
    const std::size_t length = reader.skip(1).u16();
    return reader.ok() ? std::optional(prefixSize + length) : std::nullopt;
}

bool NpaPacket::isComplete() const {
    if (!isWellFormed() || announcedSize() != bytes_.size() || has(moreFollows))
        return false;
    // These requests only open an exchange.
    if (command() == 0x05)
        return subCommand() != 0x00 && subCommand() != 0x01;
    return !(bytes_.size() == 9 && command() == extensionCommand && subCommand() == 0x73 && at(6) == 0x01);
}

bool NpaPacket::isKeepWaiting() const {
    constexpr std::uint8_t body[] = {0xFF, 0x80, 0x00, 0x00};
    return isWellFormed() && announcedSize() == bytes_.size() &&
           std::ranges::equal(bytes_.subspan(flagsOffset + 1), body);
}

bool NpaPacket::answers(const NpaPacket& request) const {
    const auto agreesAt = [&](std::size_t offset) {
        return !at(offset) || !request.at(offset) || at(offset) == request.at(offset);
    };

    if (!request.isWellFormed() || !isWellFormed() || !command() || command() != request.command() ||
        !agreesAt(5))
        return false;
    if (command() == 0x03 && subCommand() == 0x04)
        return announcedSize() == request.announcedSize();
    if (command() != extensionCommand)
        return true;

    switch (request.subCommand().value_or(0)) {
    case 0x61:
    case 0x71:
    case 0x87:
        return true;
    case 0x81:
        return agreesAt(6) && (agreesAt(7) || at(7) == 0xF0);
    default:
        return agreesAt(6);
    }
}

std::optional<std::size_t> sizeOfNextNpaPacket(ByteView stream) {
    if (stream.empty())
        return std::nullopt;
    if (stream.front() != NpaPacket::startByte)
        return stream.size();
    const auto size = NpaPacket(stream).announcedSize();
    return size <= stream.size() ? size : std::nullopt;
}

} // namespace pyx
