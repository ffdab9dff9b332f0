#pragma once

#include "export/common/text/Bytes.h"

#include <optional>

namespace pyx {

/// What a device sends when a job has really left it: the "true end of job".
struct TeojDatagram {
    /// Whatever follows this many bytes means nothing to us.
    static constexpr std::size_t size = 5;

    /// Nothing if the datagram is too short.
    static std::optional<TeojDatagram> decode(ByteView bytes) {
        ByteReader reader(bytes);
        const TeojDatagram datagram{.echo = reader.skip(1).u16(), .jobId = reader.u16()};
        return reader.ok() ? std::optional(datagram) : std::nullopt;
    }

    /// What the device waits to hear back.
    Bytes answer() const { return ByteWriter().u16(echo).take(); }

    std::uint16_t echo;
    std::uint16_t jobId;
};

} // namespace pyx
