#include "framework/protocols/NpaNtAssembler.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

struct Part {
    std::uint16_t number;
    char letter; ///< its payload; a capital marks the last part
};

/// The next request has been written: the answer under way is given up.
constexpr Part request{0, '/'};

/// The letters that come out, or "!" for a failure, with a "|" after each frame that goes in, and a "/" for
/// each request.
std::string assemble(const std::vector<Part>& parts) {
    NpaNtAssembler assembler;
    std::string letters;
    for (const auto [number, letter] : parts) {
        if (letter == request.letter) {
            assembler.giveUp();
            letters += letter;
            continue;
        }
        ByteWriter frame;
        frame.repeat(6, 0xEE).u16(number).repeat(4, 0xEE);
        frame.text(hex(std::isupper(letter) ? "A5 00 02 80" : "A5 00 02 A0")).u8(letter);
        for (const Data& packet : assembler.add(frame.take()))
            letters += packet.getStatus() == status::success ? packet.text().substr(4) : "!";
        letters += '|';
    }
    return letters;
}

TEST(NpaNtAssembler, GivesAnAnswerInOrderOnceAllItsPartsAreThere) {
    EXPECT_EQ(assemble({{0, 'A'}, {0, 'B'}}), "A|B|");
    EXPECT_EQ(assemble({{2, 'C'}, {0, 'a'}, {1, 'b'}}), "||abC|");
    EXPECT_EQ(assemble({{0, 'a'}, {0, 'x'}, {1, 'B'}}), "||xB|");
    EXPECT_EQ(assemble({{0, 'a'}, {257, 'B'}}), "|!|"); // no answer has so many parts
}

TEST(NpaNtAssembler, AStrayPartNeitherBlocksAnAnswerNorStandsInForAMissingOne) {
    EXPECT_EQ(assemble({{1, 'x'}, {0, 'A'}, {0, 'b'}, {2, 'D'}, {1, 'c'}}), "|A|||bcD|");
    EXPECT_EQ(assemble({{5, 'x'}, {1, 'B'}, {0, 'a'}}), "||aB|");
}

// A copy of a frame of the answer that ended last comes when the device missed our acknowledgement, or
// answered late. It is the same frame byte for byte; the next answer's frames are not.
TEST(NpaNtAssembler, IgnoresCopiesOfTheAnswerThatEndedLastWholeOrGivenUp) {
    EXPECT_EQ(assemble({{0, 'a'}, {1, 'B'}, {1, 'B'}, request, {1, 'B'}, {0, 'c'}, {1, 'D'}}), "|aB||/||cD|");
    EXPECT_EQ(assemble({{0, 'A'}, request, {0, 'A'}, {0, 'B'}}), "A|/|B|");
    EXPECT_EQ(assemble({{0, 'a'}, request, {0, 'a'}, {1, 'B'}, {0, 'c'}}), "|/||cB|");
    EXPECT_EQ(assemble({{0, 'A'}, {0, 'B'}, {0, 'A'}}), "A|B|A|");
}

// Each answer is followed by a one-part one, both before and after the next request.
TEST(NpaNtAssembler, DropsAnAnswerBeyondItsBoundsForAFailureAndTakesTheNextAfterARequest) {
    constexpr std::size_t smallest = 16, largeFrame = NpaNtAssembler::mostBytes / 128;
    const auto frame = [](std::uint32_t part, bool last, std::size_t size) {
        ByteWriter bytes;
        bytes.repeat(6, 0xEE).u16(static_cast<std::uint16_t>(part)).repeat(4, 0xEE);
        bytes.text(hex(last ? "A5 00 02 80" : "A5 00 02 A0")).repeat(size - smallest, 'x');
        return bytes.take();
    };
    const struct {
        std::uint32_t parts;
        std::size_t size;
        bool whole;
    } cases[] = {{NpaNtAssembler::mostParts, smallest, true},
                 {NpaNtAssembler::mostParts + 1, smallest, false},
                 {128, largeFrame, true},
                 {129, largeFrame, false}};
    for (const auto& [parts, size, whole] : cases) {
        NpaNtAssembler assembler;
        std::vector<std::uint32_t> statuses;
        const auto add = [&](std::uint32_t part, bool last, std::size_t bytes) {
            for (const Data& packet : assembler.add(frame(part, last, bytes)))
                statuses.push_back(packet.getStatus());
        };
        for (std::uint32_t part = 0; part < parts; ++part)
            add(part, part + 1 == parts, size);
        add(0, true, smallest);
        assembler.giveUp();
        add(0, true, smallest + 1);

        const std::vector<std::uint32_t> expected =
            whole ? std::vector<std::uint32_t>(parts + 2, 0) : std::vector<std::uint32_t>{status::tooLong, 0};
        EXPECT_EQ(statuses, expected) << parts << " frames of " << size << " bytes";
    }
}

// The device may still be sending the rest of an answer that went beyond the bounds when the next request has
// been written. Parts of numbers that no answer has then begin none, and fail no other.
TEST(NpaNtAssembler, DropsTheRestOfAnAnswerOfTooManyPartsAlsoAfterTheNextRequest) {
    std::vector<Part> parts;
    for (std::uint16_t part = 0; part <= NpaNtAssembler::mostParts; ++part)
        parts.push_back({part, 'x'});
    parts.push_back(request);
    for (std::uint16_t part = NpaNtAssembler::mostParts + 1; part < 300; ++part)
        parts.push_back({part, part + 1 == 300 ? 'Z' : 'x'});
    parts.insert(parts.end(), {{1, 'B'}, {0, 'a'}});

    const std::string letters = assemble(parts);
    EXPECT_TRUE(letters.ends_with("||aB|")) << letters;
    EXPECT_EQ(std::ranges::count(letters, '!'), 1) << letters;
}

} // namespace
} // namespace pyx::test
