#include "ip1/connections/scan/LengthPrefixedMessages.h"

namespace pyx {

Data makeLengthPrefix(const Data& payload) {
    const std::uint32_t length = payload.getLength();
    return Data(ByteWriter(std::size_t{lengthPrefixSize} + length).u32(length).bytes(payload.bytes()).take());
}

void MessageSplitter::feed(ByteView chunk) {
    held_.consume(0, true); // once for each chunk, not for each message, which would be quadratic
    held_.append(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
}

std::optional<Data> MessageSplitter::next() {
    ByteReader reader(held_.bytes());
    const std::uint32_t length = reader.u32();
    const ByteView payload = reader.bytes(length);
    if (!reader.ok())
        return std::nullopt;

    Data message(payload);
    held_.consume(lengthPrefixSize + length, false);
    return message;
}

} // namespace pyx
