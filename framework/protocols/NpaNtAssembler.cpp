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
        noteNumbering(lastKeepWaiting_, frame, true);
        lastKeepWaiting_.assign(frame.begin(), frame.end());
        std::vector<Data> alone;
        alone.emplace_back(packet);
        return alone;
    }
    if (holdBack(part, frame))
        return {};
    // Any of the two answers can show that the device does not number its frames; only the last that it
    // does, since the one before may be what made it seem to.
    if (const auto kept = endedBefore_.find(part); kept != endedBefore_.end())
        noteNumbering(kept->second, frame, false);
    if (const auto kept = ended_.find(part); kept != ended_.end())
        noteNumbering(kept->second, frame, true);
    if (!numbersFrames_ && !overflowing_)
        takeInHeldBack();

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
    for (Held& held : heldBack_)
        held.clear();
    if (!frames_.empty())
        end();
    overflowing_ = false;
    waitEnded_ = false;
    shownNotToNumber_ = false;
}

std::vector<Data> NpaNtAssembler::takeHeldBack() {
    waitEnded_ = true;
    if (overflowing_)
        return {};
    for (std::size_t answer = 0; answer < heldBack_.size(); ++answer) {
        if (std::vector<Data> packets = sentAgain(answer); !packets.empty())
            return packets;
    }
    return {};
}

// Frames of two answers together are no answer: the part that one had under a number, in the place of
// another's, would make a splice. Some of the frames may have come before the device seemed to number them.
std::vector<Data> NpaNtAssembler::sentAgain(std::size_t answer) {
    const Frames& earlier = answer == 0 ? ended_ : endedBefore_;
    const Held& held = heldBack_[answer];
    if (held.empty())
        return {};
    Frames again;
    for (std::uint32_t part = 0;; ++part) {
        const auto frame = earlier.find(part);
        if (frame == earlier.end())
            return {};
        const auto own = frames_.find(part);
        if (!held.contains(part) && (own == frames_.end() || own->second != frame->second))
            return {};
        again.insert(*frame);
        if (!NpaPacket(ByteView(frame->second).subspan(headerSize)).has(NpaPacket::moreFollows))
            break;
    }

    std::erase_if(frames_, [&](const auto& own) {
        const auto frame = again.find(own.first);
        return frame != again.end() && frame->second == own.second;
    });
    bytes_ = 0;
    for (const auto& [part, frame] : frames_)
        bytes_ += frame.size();
    firstMissing_ = 0;
    if (lastPart_ && !frames_.contains(*lastPart_))
        lastPart_.reset();

    std::vector<Data> packets;
    for (const auto& [part, frame] : again)
        packets.emplace_back(ByteView(frame).subspan(headerSize));
    for (Held& each : heldBack_)
        each.clear(); // before what they point into goes
    endedBefore_ = std::exchange(ended_, std::move(again));
    numbersFrames_ = false;
    return packets;
}

// The device has shown that it does not number its frames: what looked like copies are parts.
void NpaNtAssembler::takeInHeldBack() {
    for (Held& held : heldBack_) {
        for (const auto& [part, frame] : held) {
            if (!frames_.contains(part) && bytes_ + frame->size() <= mostBytes) {
                bytes_ += frame->size();
                frames_.emplace(part, *frame);
                if (!lastPart_ &&
                    !NpaPacket(ByteView(*frame).subspan(headerSize)).has(NpaPacket::moreFollows))
                    lastPart_ = part;
            }
        }
        held.clear();
    }
}

bool NpaNtAssembler::holdBack(std::uint32_t part, ByteView frame) {
    if (!numbersFrames_ || waitEnded_)
        return false;
    bool held = false;
    const std::array<const Frames*, std::tuple_size_v<decltype(heldBack_)>> remembered{&ended_,
                                                                                       &endedBefore_};
    for (std::size_t answer = 0; answer < remembered.size(); ++answer) {
        const auto found = remembered[answer]->find(part);
        if (found != remembered[answer]->end() && std::ranges::equal(found->second, frame)) {
            heldBack_[answer].insert_or_assign(part, &found->second);
            held = true;
        }
    }
    return held;
}

// Under the same part number, the same packet in a frame whose header differs shows that the device numbers
// its frames; another packet under the same header shows that it does not, which outweighs the first until
// the next request.
void NpaNtAssembler::noteNumbering(ByteView kept, ByteView frame, bool mayShowNumbering) {
    if (kept.empty() ||
        !std::ranges::equal(kept.subspan(partNumberOffset, 2), frame.subspan(partNumberOffset, 2)))
        return;
    const bool sameHeader = std::ranges::equal(kept.first(headerSize), frame.first(headerSize));
    const bool samePacket = std::ranges::equal(kept.subspan(headerSize), frame.subspan(headerSize));
    if (sameHeader && !samePacket)
        numbersFrames_ = false, shownNotToNumber_ = true;
    else if (samePacket && !sameHeader && !shownNotToNumber_ && mayShowNumbering)
        numbersFrames_ = true;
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
    for (Held& held : heldBack_)
        held.clear(); // before what they point into goes
    endedBefore_ = std::exchange(ended_, std::exchange(frames_, {}));
    bytes_ = 0;
    firstMissing_ = 0;
    lastPart_.reset();
}

} // namespace pyx
