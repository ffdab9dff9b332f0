#include "framework/protocols/NpaNtAssembler.h"

#include "framework/commands/NpaPacket.h"

#include <algorithm>
#include <array>

namespace pyx {
namespace {

constexpr std::size_t partNumberOffset = 6;
constexpr std::size_t headerSize = 12;

/// In any of the forms that the layers above take for one: flags and the last byte are not compared.
bool isKeepWaiting(ByteView packet) {
    constexpr std::size_t size = 8;
    return packet.size() == size && NpaPacket(packet).isWellFormed() &&
           std::ranges::equal(packet.subspan(1, 2), std::array<std::uint8_t, 2>{0x00, 0x05}) &&
           std::ranges::equal(packet.subspan(4, 3), std::array<std::uint8_t, 3>{0xFF, 0x80, 0x00});
}

} // namespace

bool NpaNtAssembler::isFrame(ByteView bytes) {
    return bytes.size() > headerSize + NpaPacket::flagsOffset;
}

std::vector<Data> NpaNtAssembler::add(ByteView frame) {
    if (!isFrame(frame))
        return {};

    const std::uint32_t part = ByteReader(frame).skip(partNumberOffset).u16();
    const ByteView packet = frame.subspan(headerSize);
    if (isKeepWaiting(packet)) {
        noteNumbering(lastKeepWaiting_, frame);
        lastKeepWaiting_.assign(frame.begin(), frame.end());
        if (overflowing_)
            return {};
        std::vector<Data> alone;
        alone.emplace_back(packet);
        return alone;
    }
    if (const Bytes* copy = copyOf(part, frame)) {
        heldBack_.insert_or_assign(part, copy);
        return {};
    }
    if (const auto ended = ended_.find(part); ended != ended_.end())
        noteNumbering(ended->second, frame);

    // A part of a number that no answer has begins none. Once an answer went beyond the bounds, it fails
    // only one that has all the parts below them: else it may be the rest of that answer, still coming
    // after the next request.
    if (part >= mostParts && (overflowing_ || frames_.empty() || (overflowed_ && frames_.size() < mostParts)))
        return {};
    const auto replaced = frames_.find(part);
    const std::size_t bytes =
        bytes_ - (replaced == frames_.end() ? 0 : replaced->second.size()) + frame.size();
    if (overflowing_) {
        if (bytes <= mostBytes) // to know its copies by
            store(part, frame, bytes);
        return {};
    }
    if (part >= mostParts || bytes > mostBytes) {
        overflowing_ = overflowed_ = true;
        Data tooLong;
        tooLong.setStatus(status::tooLong);
        return {tooLong};
    }
    store(part, frame, bytes);
    if (!NpaPacket(packet).has(NpaPacket::moreFollows))
        lastPart_ = part;
    return completed();
}

void NpaNtAssembler::giveUp() {
    heldBack_.clear();
    if (!frames_.empty())
        end();
    overflowing_ = false;
}

std::vector<Data> NpaNtAssembler::takeHeldBack() {
    if (heldBack_.empty() || overflowing_)
        return {};
    const auto at = [this](std::uint32_t part) -> const Bytes* {
        if (const auto own = frames_.find(part); own != frames_.end())
            return &own->second;
        const auto held = heldBack_.find(part);
        return held == heldBack_.end() ? nullptr : held->second;
    };
    std::optional<std::uint32_t> last = lastPart_;
    std::size_t bytes = 0;
    for (std::uint32_t part = 0; !last || part <= *last; ++part) {
        const Bytes* frame = at(part);
        if (!frame)
            return {};
        bytes += frame->size();
        if (!last && !NpaPacket(ByteView(*frame).subspan(headerSize)).has(NpaPacket::moreFollows))
            last = part;
    }
    if (bytes > mostBytes)
        return {};

    for (const auto& [part, frame] : heldBack_)
        if (part <= *last)
            frames_.try_emplace(part, *frame);
    bytes_ = bytes;
    lastPart_ = last;
    numbersFrames_ = false;
    return completed();
}

const Bytes* NpaNtAssembler::copyOf(std::uint32_t part, ByteView frame) const {
    if (!numbersFrames_)
        return nullptr;
    for (const Frames* ended : {&ended_, &endedBefore_}) {
        const auto found = ended->find(part);
        if (found != ended->end() && std::ranges::equal(found->second, frame))
            return &found->second;
    }
    return nullptr;
}

// The same packet under the same part number, in a frame that differs elsewhere.
void NpaNtAssembler::noteNumbering(ByteView kept, ByteView frame) {
    const auto samePart = [&] {
        return std::ranges::equal(kept.subspan(partNumberOffset, 2), frame.subspan(partNumberOffset, 2));
    };
    numbersFrames_ =
        numbersFrames_ || (!kept.empty() && samePart() && !std::ranges::equal(kept, frame) &&
                           std::ranges::equal(kept.subspan(headerSize), frame.subspan(headerSize)));
}

void NpaNtAssembler::store(std::uint32_t part, ByteView frame, std::size_t bytes) {
    bytes_ = bytes;
    frames_.insert_or_assign(part, Bytes(frame.begin(), frame.end()));
}

std::vector<Data> NpaNtAssembler::completed() {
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

void NpaNtAssembler::end() {
    heldBack_.clear(); // before what it points into goes
    endedBefore_ = std::exchange(ended_, std::exchange(frames_, {}));
    bytes_ = 0;
    firstMissing_ = 0;
    lastPart_.reset();
}

} // namespace pyx
