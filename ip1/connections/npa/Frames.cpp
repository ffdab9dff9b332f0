#include "ip1/connections/npa/Frames.h"

namespace pyx::frames {
namespace {

constexpr std::uint8_t npaNtRequestStart[] = {0x01, 0x00, 0x00};
constexpr std::uint8_t npaNtAcknowledgementStart[] = {0x01, 0x03};
constexpr std::uint8_t requestIdStart[] = {0x00, 0x05};

/// Where an NPA-NT frame has the four bytes that its acknowledgement repeats.
constexpr std::size_t echoOffset = 2;

Bytes request(ByteView start, std::uint8_t channel, std::uint32_t tickCount, ByteView payload) {
    const std::size_t size = start.size() + sizeof channel + sizeof tickCount + payload.size();
    return ByteWriter(size).bytes(start).u8(channel).u32LittleEndian(tickCount).bytes(payload).take();
}

} // namespace

Bytes npaNtRequest(std::uint8_t channel, std::uint32_t tickCount, ByteView payload) {
    return request(npaNtRequestStart, channel, tickCount, payload);
}

Bytes requestIdRequest(std::uint8_t channel, std::uint32_t tickCount, ByteView payload) {
    return request(requestIdStart, channel, tickCount, payload);
}

Bytes npaNtAcknowledgement(ByteView frame) {
    const std::uint32_t echo = ByteReader(frame).skip(echoOffset).u32();
    return ByteWriter(sizeof npaNtAcknowledgementStart + sizeof echo)
        .bytes(npaNtAcknowledgementStart)
        .u32(echo)
        .take();
}

} // namespace pyx::frames
