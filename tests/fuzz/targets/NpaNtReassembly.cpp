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

/// An honest answer, shuffled and repeated, comes out whole with the last of its parts and no sooner.
void checkShuffledAnswer(Input& input, NpaNtAssembler& assembler) {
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
            return;
        }
        assert(answer.empty());
    }
}

/// Whatever comes, an answer is the latest packet of each number, up to the latest that claimed to be last.
void checkAnyFrames(Input& input, NpaNtAssembler& assembler) {
    std::map<std::size_t, std::string> latest;
    std::size_t announced = 0;
    while (!input.atEnd()) {
        const Bytes frame = input.bytes();
        if (NpaNtAssembler::isFrame(frame)) {
            const std::size_t part = ByteReader(frame).skip(partNumberOffset).u16();
            latest[part] = asText(frame).substr(headerSize);
            if (!NpaPacket(asBytes(latest[part])).has(NpaPacket::moreFollows))
                announced = part + 1;
            assert(asText(frames::npaNtAcknowledgement(frame)).substr(2) == asText(frame).substr(2, 4));
        }

        const std::vector<Data> answer = assembler.add(frame);
        if (answer.empty())
            continue;
        for (std::size_t part = 0; part < answer.size(); ++part)
            assert(answer[part].text() == latest.at(part));
        assert(answer.size() == std::exchange(announced, 0));
        latest.clear();
    }
}

} // namespace

void check(Input& input) {
    NpaNtAssembler assembler;
    checkShuffledAnswer(input, assembler);
    checkAnyFrames(input, assembler);
}

} // namespace pyx::fuzz
