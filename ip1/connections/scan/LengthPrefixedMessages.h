#pragma once

#include "export/common/errors/Status.h"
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
    /// The longest payload that it takes. A real message is a few kilobytes of text; a longer one would be
    /// held whole, and the messages behind it with it.
    static constexpr std::uint32_t longestMessage = 1 << 20;

    void feed(ByteView chunk);
    /// The payload of the next whole message, or nothing until more has been fed. In place of a message
    /// longer than longestMessage comes an empty one with the status status::tooLong, as soon as its length
    /// has arrived; its payload is then skipped as it arrives, and the message after it comes as usual.
    std::optional<Data> next();

private:
    Data held_;
    std::uint32_t skipping_ = 0; // bytes still to come of a message that is too long; none are held meanwhile
};

} // namespace pyx
