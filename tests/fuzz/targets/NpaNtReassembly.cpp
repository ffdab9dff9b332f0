#include "framework/commands/NpaPacket.h"
#include "framework/protocols/NpaNtAssembler.h"
#include "ip1/connections/npa/Frames.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

constexpr std::size_t partNumberOffset = 6;
constexpr std::size_t headerSize = 12;

Bytes frameOf(std::size_t part, ByteView packet) {
    return ByteWriter()
        .repeat(partNumberOffset, 0)
        .u16(static_cast<std::uint16_t>(part))
        .u32(0)
        .bytes(packet)
        .take();
}

using Frames = std::map<std::size_t, std::string>; // whole, by part number

/// An honest answer, shuffled and repeated, comes out whole with the last of its parts and no sooner.
Frames checkShuffledAnswer(Input& input, NpaNtAssembler& assembler) {
    std::vector<Bytes> packets(1 + input.below(8));
    for (Bytes& packet : packets)
        packet = NpaPacket::make(&packet == &packets.back() ? 0 : NpaPacket::moreFollows,
                                 input.number<std::uint8_t>(), {});

    std::vector<bool> sent(packets.size());
    for (std::size_t turn = 0;; ++turn) {
        const std::size_t part = (turn + input.below(packets.size())) % packets.size();
        sent[part] = true;
        const std::vector<Data> answer = assembler.add(frameOf(part, packets[part]));
        if (std::find(sent.begin(), sent.end(), false) == sent.end()) {
            assert(std::ranges::equal(answer, packets, {}, &Data::text, asText));
            Frames frames;
            for (std::size_t each = 0; each < packets.size(); ++each)
                frames[each] = asText(frameOf(each, packets[each]));
            return frames;
        }
        assert(answer.empty());
    }
}

std::size_t sizeOf(const Frames& frames) {
    std::size_t size = 0;
    for (const auto& [part, frame] : frames)
        size += frame.size();
    return size;
}

/// Whatever comes, an answer is the latest frame of each number, up to the latest that claimed to be last,
/// less its header; but a copy of a frame of the answer that ended last, whole or given up, changes nothing.
/// A frame that takes an answer beyond the bounds gives a failure in its place, and then nothing comes until
/// the next request, for which an empty frame stands. A frame of a number beyond them begins no answer.
void checkAnyFrames(Input& input, NpaNtAssembler& assembler, Frames ended) {
    Frames latest;
    std::size_t announced = 0;
    bool overflowing = false;
    while (!input.atEnd()) {
        const Bytes frame = input.bytes();
        if (frame.empty()) {
            assembler.giveUp();
            if (!latest.empty())
                ended = std::exchange(latest, {});
            announced = 0;
            overflowing = false;
            continue;
        }
        if (NpaNtAssembler::isFrame(frame)) {
            assert(asText(frames::npaNtAcknowledgement(frame)).substr(2) == asText(frame).substr(2, 4));
            const std::size_t part = ByteReader(frame).skip(partNumberOffset).u16();
            if (const auto copied = ended.find(part);
                copied != ended.end() && copied->second == asText(frame)) {
                assert(assembler.add(frame).empty());
                continue;
            }
            if (!overflowing && part >= NpaNtAssembler::mostParts && latest.empty()) {
                assert(assembler.add(frame).empty()); // of no answer
                continue;
            }
            const auto replaced = latest.find(part);
            const std::size_t size =
                sizeOf(latest) + frame.size() - (replaced == latest.end() ? 0 : replaced->second.size());
            if (overflowing || part >= NpaNtAssembler::mostParts || size > NpaNtAssembler::mostBytes) {
                const std::vector<Data> failure = assembler.add(frame);
                assert(failure.size() == (overflowing ? 0 : 1));
                assert(overflowing || (failure[0].isEmpty() && failure[0].getStatus() == status::tooLong));
                latest.clear();
                ended.clear();
                announced = 0;
                overflowing = true;
                continue;
            }
            latest[part] = asText(frame);
            if (!NpaPacket(ByteView(frame).subspan(headerSize)).has(NpaPacket::moreFollows))
                announced = part + 1;
        }

        const std::vector<Data> answer = assembler.add(frame);
        if (answer.empty())
            continue;
        assert(answer.size() == std::exchange(announced, 0));
        for (std::size_t part = 0; part < answer.size(); ++part)
            assert(answer[part].text() == latest.at(part).substr(headerSize));
        std::erase_if(latest, [&](const auto& stored) { return stored.first >= answer.size(); });
        ended = std::exchange(latest, {});
    }
}

} // namespace

void check(Input& input) {
    NpaNtAssembler assembler;
    checkAnyFrames(input, assembler, checkShuffledAnswer(input, assembler));
}

} // namespace pyx::fuzz
