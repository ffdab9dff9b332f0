#include "framework/protocols/NpaNtAssembler.h"

#include "framework/commands/NpaPacket.h"

#include <algorithm>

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
    if (const auto ended = ended_.find(part);
        ended != ended_.end() && std::ranges::equal(ended->second, frame))
        return {};

    // A part of a number that no answer has fails the answer under way, but begins none: it may be the rest
    // of one that went beyond the bounds, still coming after the next request.
    if (overflowing_ || (part >= mostParts && frames_.empty()))
        return {};
    const auto replaced = frames_.find(part);
    bytes_ -= replaced == frames_.end() ? 0 : replaced->second.size();
    if (part >= mostParts || bytes_ + frame.size() > mostBytes) {
        *this = {}; // dropped, and not kept even to tell copies by
        overflowing_ = true;
        Data tooLong;
        tooLong.setStatus(status::tooLong);
        return {tooLong};
    }
    bytes_ += frame.size();
    frames_.insert_or_assign(part, Bytes(frame.begin(), frame.end()));
    if (!NpaPacket(frame.subspan(headerSize)).has(NpaPacket::moreFollows))
        lastPart_ = part;

    while (frames_.contains(firstMissing_))
        ++firstMissing_;
    if (!lastPart_ || firstMissing_ <= *lastPart_)
        return {};

    std::vector<Data> answer;
    for (std::uint32_t next = 0; next <= *lastPart_; ++next)
        answer.emplace_back(ByteView(frames_[next]).subspan(headerSize));
    frames_.erase(frames_.upper_bound(*lastPart_), frames_.end()); // strays, of no answer
    end();
    return answer;
}

void NpaNtAssembler::giveUp() {
    if (!frames_.empty())
        end();
    overflowing_ = false;
}

void NpaNtAssembler::end() {
    ended_ = std::exchange(frames_, {});
    bytes_ = 0;
    firstMissing_ = 0;
    lastPart_.reset();
}

} // namespace pyx
