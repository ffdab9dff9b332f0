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

void NpaNtAssembler::request(std::uint32_t now) {
    end();
    overflowed_ = beyondTheBounds_ = answered_ = false;
    requestAt_ = lastFrameAt_ = now;
    requested_ = true;
}

std::vector<Data> NpaNtAssembler::add(ByteView frame, std::uint32_t now) {
    if (!isFrame(frame))
        return {};

    const std::uint32_t part = ByteReader(frame).skip(partNumberOffset).u16();
    const ByteView packet = frame.subspan(headerSize);
    if (isKeepWaiting(packet)) {
        std::vector<Data> alone;
        alone.emplace_back(packet);
        return alone;
    }
    if (overflowed_)
        return {};
    // A part of a number beyond the bounds may be the rest of an earlier answer that went beyond them: it
    // fails only an answer that has every part below them.
    if (part >= mostParts) {
        beyondTheBounds_ = true;
        return hasEveryPartWithinTheBounds() ? overflow() : std::vector<Data>{};
    }

    const Fingerprint fingerprint = fingerprintOf(frame);
    Frames& frames = isKnown(fingerprint) ? copies_ : fresh_;
    const auto replaced = frames.find(part);
    const std::size_t bytes =
        bytes_ - (replaced == frames.end() ? 0 : replaced->second.bytes.size()) + frame.size();
    if (bytes > mostBytes)
        return overflow();
    frames.insert_or_assign(part, Frame{Bytes(frame.begin(), frame.end()), fingerprint});
    bytes_ = bytes;
    lastFrameAt_ = now;
    if (beyondTheBounds_ && hasEveryPartWithinTheBounds())
        return overflow();

    const std::optional<Answer> made = answer();
    if (!made) {
        wholeAt_.reset();
        return {};
    }
    if (!made->holdsCopies)
        return handUp(*made);
    if (answered_) // a copy of what the query already has
        return {};
    if (!wholeAt_ || &frames == &fresh_)
        wholeAt_ = now;
    return {};
}

bool NpaNtAssembler::hasEveryPartWithinTheBounds() const {
    for (std::uint32_t part = 0; part < mostParts; ++part) {
        if (!fresh_.contains(part) && !copies_.contains(part))
            return false;
    }
    return true;
}

std::vector<Data> NpaNtAssembler::overflow() {
    fresh_.clear();
    copies_.clear();
    bytes_ = 0;
    wholeAt_.reset();
    overflowed_ = true;
    Data tooLong;
    tooLong.setStatus(status::tooLong);
    return {tooLong};
}

std::vector<Data> NpaNtAssembler::takeHeldBack(std::uint32_t now, bool waitEnds) {
    const std::optional<std::uint32_t> dueIn = heldBackDueIn(now);
    if (!dueIn || (*dueIn > 0 && !waitEnds))
        return {};
    const std::optional<Answer> held = answer();
    return held ? handUp(*held) : std::vector<Data>{};
}

std::optional<std::uint32_t> NpaNtAssembler::heldBackDueIn(std::uint32_t now) const {
    if (!wholeAt_)
        return std::nullopt;
    const auto left = [](std::uint32_t elapsed, std::uint64_t span) {
        return static_cast<std::uint32_t>(span - std::min<std::uint64_t>(elapsed, span));
    };
    return std::max(left(since(*wholeAt_, now), leastGrace),
                    left(since(requestAt_, now), std::uint64_t{2} * answerTime_));
}

// Copies of two answers are none: the part that one had under a number, in the place of another's, would
// make a splice.
std::optional<NpaNtAssembler::Answer> NpaNtAssembler::answer() const {
    Answer made;
    std::vector<Fingerprint> copies;
    for (std::uint32_t part = 0;; ++part) {
        const Frame* frame = nullptr;
        if (const auto found = fresh_.find(part); found != fresh_.end()) {
            frame = &found->second;
        } else if (const auto copy = copies_.find(part); copy != copies_.end()) {
            frame = &copy->second;
            copies.push_back(frame->fingerprint);
        } else {
            return std::nullopt;
        }
        const ByteView packet = ByteView(frame->bytes).subspan(headerSize);
        made.packets.push_back(packet);
        if (!NpaPacket(packet).has(NpaPacket::moreFollows))
            break;
    }
    made.holdsCopies = !copies.empty();
    const auto holdsThemAll = [&](const std::vector<Fingerprint>& known) {
        return std::ranges::all_of(copies,
                                   [&](Fingerprint copy) { return std::ranges::count(known, copy) > 0; });
    };
    if (made.holdsCopies && std::ranges::none_of(known_, holdsThemAll))
        return std::nullopt;
    return made;
}

std::vector<Data> NpaNtAssembler::handUp(const Answer& answer) {
    std::vector<Data> packets(answer.packets.begin(), answer.packets.end());
    if (requested_)
        answerTime_ = since(requestAt_, lastFrameAt_);
    end();
    answered_ = true;
    return packets;
}

// What came since the request is no answer to the next one, but may come again: the device sends a frame
// again when its acknowledgement is lost, and may do so after the next request.
void NpaNtAssembler::end() {
    std::vector<Fingerprint> frames;
    for (const Frames* each : {&fresh_, &copies_}) {
        for (const auto& [part, frame] : *each)
            frames.push_back(frame.fingerprint);
    }
    if (!frames.empty()) {
        known_.push_back(std::move(frames));
        if (known_.size() > rememberedAnswers)
            known_.pop_front();
    }
    fresh_.clear();
    copies_.clear();
    bytes_ = 0;
    wholeAt_.reset();
}

bool NpaNtAssembler::isKnown(Fingerprint fingerprint) const {
    return std::ranges::any_of(
        known_, [&](const auto& frames) { return std::ranges::find(frames, fingerprint) != frames.end(); });
}

// The part number and the packet: a device may send a frame again under other bytes of the header, which
// are its own.
NpaNtAssembler::Fingerprint NpaNtAssembler::fingerprintOf(ByteView frame) {
    Fingerprint hash = 0xCBF29CE484222325; // FNV-1a
    const auto take = [&](ByteView bytes) {
        for (const std::uint8_t byte : bytes)
            hash = (hash ^ byte) * 0x100000001B3;
    };
    take(frame.subspan(partNumberOffset, 2));
    take(frame.subspan(headerSize));
    return hash;
}

} // namespace pyx
