#include "framework/protocols/NpaNtAssembler.h"

#include "framework/commands/NpaPacket.h"

namespace pyx {
namespace {

constexpr std::size_t partNumberOffset = 6;
constexpr std::size_t headerSize = 12;

} // namespace

bool NpaNtAssembler::isFrame(ByteView bytes) {
    return bytes.size() > headerSize + NpaPacket::flagsOffset;
}

std::vector<Data> NpaNtAssembler::add(ByteView frame) {
    if (!isFrame(frame))
        return {};

    const std::uint32_t part = ByteReader(frame).skip(partNumberOffset).u16();
    const ByteView packet = frame.subspan(headerSize);
    packets_.insert_or_assign(part, Data(packet));
    if (!NpaPacket(packet).has(NpaPacket::moreFollows))
        lastPart_ = part;

    while (packets_.contains(firstMissing_))
        ++firstMissing_;
    if (!lastPart_ || firstMissing_ <= *lastPart_)
        return {};

    std::vector<Data> answer;
    for (std::uint32_t next = 0; next <= *lastPart_; ++next)
        answer.push_back(std::move(packets_[next]));
    *this = {};
    return answer;
}

} // namespace pyx
