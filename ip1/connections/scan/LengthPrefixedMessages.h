#pragma once

#include "export/common/text/Data.h"

#include <optional>

// A scanner's control messages, in both directions: a big-endian length of four bytes, which does not
// count itself, and then the payload.

namespace pyx {

inline constexpr std::uint32_t lengthPrefixSize = 4;

/// The payload with its length in front.
Data makeLengthPrefix(const Data& payload);

/// Cuts a TCP stream into the messages it carries, however the network split or joined them.
/// It holds the bytes that have arrived, never room for those that are only announced.
class MessageSplitter {
public:
    void feed(ByteView chunk);
    /// The payload of the next whole message, or nothing until more has been fed.
    std::optional<Data> next();

private:
    Data held_;
};

} // namespace pyx
