#include "ip1/connections/scan/LengthPrefixedMessages.h"

#include <algorithm>

namespace pyx {

Data makeLengthPrefix(const Data& payload) {
    const std::uint32_t length = payload.getLength();
    return Data(ByteWriter(std::size_t{lengthPrefixSize} + length).u32(length).bytes(payload.bytes()).take());
}

void MessageSplitter::feed(ByteView chunk) {
    const std::size_t skipped = std::min<std::size_t>(skipping_, chunk.size());
    skipping_ -= static_cast<std::uint32_t>(skipped);
    chunk = chunk.subspan(skipped);
    held_.consume(0, true); // once for each chunk, not for each message, which would be quadratic
    held_.append(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
}

std::optional<Data> MessageSplitter::next() {
    ByteReader reader(held_.bytes());
    const std::uint32_t length = reader.u32();
    if (reader.ok() && length > longestMessage) {
        const std::uint32_t held = std::min(length, held_.getLength() - lengthPrefixSize);
        held_.consume(lengthPrefixSize + held, false);
        skipping_ = length - held;
        Data tooLong;
        tooLong.setStatus(status::tooLong);
        return tooLong;
    }
    const ByteView payload = reader.bytes(length);
    if (!reader.ok())
        return std::nullopt;

    Data message(payload);
    held_.consume(lengthPrefixSize + length, false);
    return message;
}

} // namespace pyx
