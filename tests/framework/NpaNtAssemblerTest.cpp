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

/// The letters that come out, with a "|" after each frame that goes in, and a "/" for each request.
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
            letters += packet.text().substr(4);
        letters += '|';
    }
    return letters;
}

TEST(NpaNtAssembler, GivesAnAnswerInOrderOnceAllItsPartsAreThere) {
    EXPECT_EQ(assemble({{0, 'A'}, {0, 'B'}}), "A|B|");
    EXPECT_EQ(assemble({{2, 'C'}, {0, 'a'}, {1, 'b'}}), "||abC|");
    EXPECT_EQ(assemble({{0, 'a'}, {0, 'x'}, {1, 'B'}}), "||xB|");
    EXPECT_EQ(assemble({{0, 'a'}, {257, 'B'}}), "||");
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

} // namespace
} // namespace pyx::test
