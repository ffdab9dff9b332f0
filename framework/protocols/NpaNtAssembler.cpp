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
    overflowed_ = answered_ = superseded_ = false;
    doubt_ = std::exchange(doubtNext_, false);
    requestAt_ = now;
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
    // Whatever answer it belongs to, it is beyond the bounds: the rest of an earlier one costs one query a
    // failure, which the next query does not pay.
    if (part >= mostParts)
        return overflow();

    const Fingerprint fingerprint = fingerprintOf(frame);
    Frame* replaced = nullptr;
    std::vector<Frame>* copies = nullptr;
    if (isKnown(fingerprint)) {
        copies = &copies_[part];
        const auto same = std::ranges::find(*copies, fingerprint, &Frame::fingerprint);
        replaced = same == copies->end() ? nullptr : &*same;
    } else if (const auto found = fresh_.find(part); found != fresh_.end()) {
        replaced = &found->second;
    }
    const std::size_t bytes = bytes_ - (replaced ? replaced->bytes.size() : 0) + frame.size();
    if (bytes > mostBytes)
        return overflow();
    Frame stored{Bytes(frame.begin(), frame.end()), fingerprint, since(requestAt_, now)};
    if (replaced)
        *replaced = std::move(stored);
    else if (copies)
        copies->push_back(std::move(stored));
    else
        fresh_.emplace(part, std::move(stored));
    bytes_ = bytes;

    const std::optional<Answer> made = answer();
    if (!made) {
        wholeAt_.reset();
        return {};
    }
    if (!made->holdsCopies && !doubt_)
        return handUp(*made);
    if (answered_) // a copy of what the query already has
        return {};
    if (!copies) {
        superseded_ = superseded_ || wholeAt_.has_value();
        wholeAt_ = now;
    }
    wholeAt_ = wholeAt_.value_or(now);
    return {};
}

std::vector<Data> NpaNtAssembler::overflow() {
    dropFrames();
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
    if (!held)
        return {};
    const bool guessed = held->holdsCopies || superseded_;
    std::vector<Data> packets = handUp(*held);
    doubtNext_ = guessed;
    return packets;
}

std::optional<std::uint32_t> NpaNtAssembler::heldBackDueIn(std::uint32_t now) const {
    if (!wholeAt_)
        return std::nullopt;
    const auto left = [](std::uint32_t elapsed, std::uint64_t span) {
        return static_cast<std::uint32_t>(span - std::min<std::uint64_t>(elapsed, span));
    };
    return std::max(left(since(*wholeAt_, now), leastGrace),
                    left(since(requestAt_, now), std::uint64_t{2} * usualAnswerTime()));
}

std::uint32_t NpaNtAssembler::usualAnswerTime() const {
    return answerTimes_.size() < timedAnswers ? 0 : std::ranges::min(answerTimes_);
}

// The device's own answer comes about when its answers usually do; copies and late answers come when they
// come.
std::optional<NpaNtAssembler::Answer> NpaNtAssembler::answer() const {
    const std::uint32_t usual = usualAnswerTime();
    const auto offBy = [usual](const Answer& answer) {
        return answer.sinceRequest > usual ? answer.sinceRequest - usual : usual - answer.sinceRequest;
    };
    std::optional<Answer> likeliest = assemble(nullptr, true);
    if (copies_.empty())
        return likeliest;
    for (auto known = known_.rbegin(); known != known_.rend(); ++known) {
        std::optional<Answer> made = assemble(&*known, false);
        if (made && (!likeliest || offBy(*made) < offBy(*likeliest)))
            likeliest = std::move(made);
    }
    return likeliest ? likeliest : assemble(&lastAnswer_, true);
}

// An older answer again is whole in its own frames: its parts, in the place of a new answer's or of the
// last one's, would make a splice.
std::optional<NpaNtAssembler::Answer> NpaNtAssembler::assemble(const Known* copiesOf,
                                                               bool withNewFrames) const {
    Answer made;
    for (std::uint32_t part = 0;; ++part) {
        const Frame* frame = nullptr;
        if (const auto found = fresh_.find(part); withNewFrames && found != fresh_.end()) {
            frame = &found->second;
        } else if (const auto copies = copies_.find(part); copiesOf && copies != copies_.end()) {
            for (const Frame& copy : copies->second) {
                if (std::ranges::binary_search(*copiesOf, copy.fingerprint) &&
                    (withNewFrames || !std::ranges::binary_search(lastAnswer_, copy.fingerprint)) &&
                    (!frame || copy.cameAt >= frame->cameAt))
                    frame = &copy;
            }
            made.holdsCopies = true;
        }
        if (!frame)
            return std::nullopt;
        const ByteView packet = ByteView(frame->bytes).subspan(headerSize);
        made.packets.push_back(packet);
        made.frames.push_back(frame->fingerprint);
        made.sinceRequest = std::max(made.sinceRequest, frame->cameAt);
        if (!NpaPacket(packet).has(NpaPacket::moreFollows))
            return made;
    }
}

std::vector<Data> NpaNtAssembler::handUp(const Answer& answer) {
    std::vector<Data> packets(answer.packets.begin(), answer.packets.end());
    if (requested_ && !answer.holdsCopies) { // a copy says nothing of how long the device takes
        answerTimes_.push_back(answer.sinceRequest);
        if (answerTimes_.size() > timedAnswers)
            answerTimes_.pop_front();
    }
    remember(answer.frames);
    lastAnswer_ = known_.back();
    doubtNext_ = false;
    dropFrames();
    answered_ = true;
    return packets;
}

// What came since the request is no answer to the next one, but may come again: the device sends a frame
// again when its acknowledgement is lost, and may do so after the next request. Copies are known already.
void NpaNtAssembler::end() {
    Known frames;
    for (const auto& [part, frame] : fresh_)
        frames.push_back(frame.fingerprint);
    // What came after an answer is likely more of what the device sent with it, as when a part of the next
    // answer took the place of one of its own: known with it, it does not split an answer that the device
    // sends again between two known ones.
    if (answered_ && !frames.empty() && !known_.empty() && known_.back() == lastAnswer_) {
        frames.insert(frames.end(), lastAnswer_.begin(), lastAnswer_.end());
        std::ranges::sort(frames);
        lastAnswer_ = known_.back() = std::move(frames);
    } else {
        remember(std::move(frames));
    }
    dropFrames();
}

void NpaNtAssembler::dropFrames() {
    fresh_.clear();
    copies_.clear();
    bytes_ = 0;
    wholeAt_.reset();
}

void NpaNtAssembler::remember(Known frames) {
    if (frames.empty())
        return;
    std::ranges::sort(frames);
    known_.push_back(std::move(frames));
    if (known_.size() > rememberedAnswers)
        known_.pop_front();
}

bool NpaNtAssembler::isKnown(Fingerprint fingerprint) const {
    return std::ranges::any_of(
        known_, [&](const Known& frames) { return std::ranges::binary_search(frames, fingerprint); });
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
