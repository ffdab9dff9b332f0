#include "framework/protocols/NpaNtAssembler.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

struct Part {
    std::uint16_t number;
    char letter; ///< its payload; a capital marks the last part
    /// What a device that numbers its frames puts in bytes 2 to 5, and repeats in a copy. With 0 they are
    /// the same in every frame, as from a device that numbers none.
    std::uint32_t mark = 0;
};

/// The next request has been written: the answer under way is given up.
constexpr Part request{0, '/'};
/// A keep-waiting packet in place of a letter.
constexpr char keepWaiting = '~';
/// The wait for the answer is ending: what was held back comes out if it makes one, then a "?".
constexpr Part waitEnds{0, '?'};

std::vector<Part> operator+(std::vector<Part> first, const std::vector<Part>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

/// The same packet in two frames that differ: the device has shown that it numbers its frames.
const std::vector<Part> numbering{{0, 'P', 1}, {0, 'P', 2}};
const std::string afterNumbering = "P|P|";

/// An answer of one part too many, all saying that more follow, its frames numbered from `mark` on if that
/// is not 0. It ends with a failure.
std::vector<Part> tooManyParts(std::uint32_t mark = 0) {
    std::vector<Part> parts;
    for (std::uint16_t part = 0; part <= NpaNtAssembler::mostParts; ++part)
        parts.push_back({part, 'x', mark ? mark + part : 0});
    return parts;
}
const std::string failedForTooManyParts = std::string(NpaNtAssembler::mostParts, '|') + "!|";

/// The letters that come out, or "!" for a failure, with a "|" after each frame that goes in, and a "/" for
/// each request.
std::string assemble(const std::vector<Part>& parts) {
    NpaNtAssembler assembler;
    std::string letters;
    for (const auto [number, letter, mark] : parts) {
        const auto write = [&](const std::vector<Data>& packets) {
            for (const Data& packet : packets) {
                if (packet.getStatus() != status::success)
                    letters += '!';
                else
                    letters += packet.getLength() == 8 ? keepWaiting : packet.text()[4];
            }
        };
        if (letter == request.letter) {
            assembler.giveUp();
            letters += letter;
            continue;
        }
        if (letter == waitEnds.letter) {
            write(assembler.takeHeldBack());
            letters += letter;
            continue;
        }
        ByteWriter frame;
        frame.repeat(2, 0xEE);
        if (mark)
            frame.u32(mark);
        else
            frame.repeat(4, 0xEE);
        frame.u16(number).repeat(4, 0xEE);
        if (letter == keepWaiting)
            frame.text(hex("A5 00 05 40 FF 80 00 00"));
        else
            frame.text(hex(std::isupper(letter) ? "A5 00 02 80" : "A5 00 02 A0")).u8(letter);
        write(assembler.add(frame.take()));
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
// answered late. It is the same frame byte for byte; from a device that numbers its frames, the next
// answer's frames are not.
TEST(NpaNtAssembler, IgnoresCopiesOfTheAnswerThatEndedLastWholeOrGivenUp) {
    const struct {
        std::vector<Part> parts;
        std::string letters;
    } cases[] = {
        {{{0, 'a', 3}, {1, 'B', 4}, {1, 'B', 4}, request, {1, 'B', 4}, {0, 'c', 5}, {1, 'D', 6}},
         "|aB||/||cD|"},
        {{{0, 'A', 3}, request, {0, 'A', 3}, {0, 'B', 4}}, "A|/|B|"},
        {{{0, 'a', 3}, request, {0, 'a', 3}, {1, 'B', 4}, {0, 'c', 5}}, "|/||cB|"},
        {{{0, 'A', 3}, {0, 'B', 4}, {0, 'A', 3}}, "A|B||"},                 // of the answer before that
        {{{0, 'A', 3}, {0, 'B', 4}, {0, 'C', 5}, {0, 'A', 3}}, "A|B|C|A|"}, // of one three back: not known
        // A stray copy of an older answer after the last one leaves the last one known.
        {{{0, 'a', 3},
          {1, 'B', 4},
          request,
          {0, 'c', 5},
          {1, 'D', 6},
          {1, 'B', 4},
          request,
          {0, 'e', 7},
          {1, 'D', 6},
          {1, 'F', 8}},
         "|aB|/|cD||/||eF|"},
    };
    for (const auto& [parts, letters] : cases)
        EXPECT_EQ(assemble(numbering + parts), afterNumbering + letters) << letters;
}

// The same frames from a device that numbers none: the same answer again, and a late copy of one, look
// alike, so either makes an answer.
TEST(NpaNtAssembler, TakesWhatADeviceThatNumbersNoFrameSendsAgainForAnAnswerAgain) {
    const struct {
        std::vector<Part> parts;
        std::string letters;
    } cases[] = {
        {{{0, 'A'}, request, {0, 'A'}, {0, 'B'}}, "A|/A|B|"},
        {{{0, 'a'}, {1, 'B'}, request, {0, 'a'}, {1, 'B'}}, "|aB|/|aB|"},
        {{{0, 'A'}, {0, 'A'}, {0, 'A'}}, "A|A|A|"},
        {{{0, 'A'}, request, {0, keepWaiting}, {0, keepWaiting}, {0, 'A'}}, "A|/~|~|A|"},
    };
    for (const auto& [parts, letters] : cases)
        EXPECT_EQ(assemble(parts), letters) << letters;
}

// A device may send the same frames for a new answer after it seemed to number them. Copies are held back,
// and when they hold a whole answer as the wait ends, they are it; from then on the device is taken at its
// word. So they are as soon as it sends another packet under the header of a frame that they repeat.
TEST(NpaNtAssembler, GivesWhatItTookForCopiesWhenNothingElseCameBeforeTheWaitEnds) {
    const struct {
        std::vector<Part> parts;
        std::string letters;
    } cases[] = {
        {{{0, 'A', 3}, request, {0, 'A', 3}, waitEnds, request, {0, 'A', 3}}, "A|/|A?/A|"},
        {{{0, 'A', 3}, {0, 'B', 4}, request, {0, 'A', 3}, waitEnds}, "A|B|/|A?"},
        {{{0, 'a', 3}, {1, 'B', 4}, request, {1, 'B', 4}, {0, 'a', 3}, waitEnds}, "|aB|/||aB?"},
        {{{0, 'a', 3}, {1, 'B', 4}, request, {0, 'c', 5}, {1, 'B', 4}, waitEnds}, "|aB|/||?"}, // no splice
        // Another packet under the header of the last answer's part: the device does not number its frames.
        {{{0, 'a', 7}, {1, 'B', 7}, request, {0, 'a', 7}, {1, 'C', 7}}, "|aB|/|aC|"},
        {{{0, 'A', 3}, request, {0, 'A', 3}, {0, 'B', 5}, waitEnds}, "A|/|B|?"}, // something better came
        {{{0, 'a', 3}, {1, 'B', 4}, request, {1, 'B', 4}, waitEnds, {0, 'c', 5}, {1, 'D', 6}}, "|aB|/|?|cD|"},
        {{{0, 'A', 3}, request, {0, 'A', 3}, request, waitEnds}, "A|/|/?"}, // for the request before
        // Once the wait has ended, no query waits: a late answer comes up even if it looks like a copy.
        {{{0, 'A', 3}, request, waitEnds, {0, 'A', 3}}, "A|/?A|"},
        {{{0, 'a', 3}, {1, 'B', 4}, request, waitEnds, {1, 'B', 4}, {0, 'a', 3}}, "|aB|/?|aB|"},
        {{{0, 'A', 3}, request, waitEnds, request, {0, 'A', 3}}, "A|/?/|"},
    };
    for (const auto& [parts, letters] : cases)
        EXPECT_EQ(assemble(numbering + parts), afterNumbering + letters) << letters;
}

// Late copies of two different answers, each byte for byte like a part of its own, are no answer together:
// their parts never stood side by side in anything the device sent.
TEST(NpaNtAssembler, MakesNoAnswerOfCopiesOfTwoDifferentAnswers) {
    const std::vector<Part> twoAnswers{{0, 'a', 3}, {1, 'B', 4}, request, {0, 'c', 5}, {1, 'D', 6}, request};
    const std::string twoAnswered = "|aB|/|cD|/";
    const struct {
        std::vector<Part> parts;
        std::string letters;
    } cases[] = {
        {{{0, 'c', 5}, {1, 'B', 4}, waitEnds}, "||?"},
        {{{1, 'B', 4}, {0, 'c', 5}, waitEnds}, "||?"},
    };
    for (const auto& [parts, letters] : cases)
        EXPECT_EQ(assemble(numbering + twoAnswers + parts), afterNumbering + twoAnswered + letters)
            << letters;
}

// The network may put a keep-waiting packet behind the part that it follows, under that part's number.
TEST(NpaNtAssembler, AKeepWaitingPacketGoesUpAloneWhereverItComesAndTakesNoPartsPlace) {
    const struct {
        std::vector<Part> parts;
        std::string letters;
    } cases[] = {
        {{{0, 'a'}, {0, keepWaiting}, {1, 'B'}}, "|~|aB|"},
        {{{1, 'B'}, {0, keepWaiting}, {0, 'a'}}, "|~|aB|"},
        {{{0, 'a'}, {1, keepWaiting}, {1, 'B'}}, "|~|aB|"},
        {numbering + std::vector<Part>{{0, 'a', 3}, {0, keepWaiting, 4}, {0, keepWaiting, 5}, {1, 'B', 6}},
         afterNumbering + "|~|~|aB|"},
    };
    for (const auto& [parts, letters] : cases)
        EXPECT_EQ(assemble(parts), letters) << letters;
}

// What an earlier answer leaves behind, in the orders in which it spoilt a later one: a keep-waiting packet
// is no answer to tell copies by, nor a copy itself; an answer beyond the bounds is remembered for its
// copies; and its parts beyond the bounds fail no later answer.
TEST(NpaNtAssembler, LeavesNoLaterAnswerToWhatIsLeftOfAnEarlierOne) {
    const struct {
        std::vector<Part> parts;
        std::string letters;
    } cases[] = {
        {numbering + std::vector<Part>{{0, 'a', 3},
                                       {1, 'B', 4},
                                       request,
                                       {0, keepWaiting, 5},
                                       {1, 'B', 4},
                                       {0, 'c', 6},
                                       {1, 'D', 7}},
         afterNumbering + "|aB|/~|||cD|"},
        {numbering + std::vector<Part>{request, {0, keepWaiting, 3}, {0, keepWaiting, 3}, {0, 'A', 4}},
         afterNumbering + "/~|~|A|"},
        {numbering + tooManyParts(100) +
             std::vector<Part>{request, {0, 'b', 500}, {1, 'c', 501}, {1, 'x', 101}, {2, 'D', 502}},
         afterNumbering + failedForTooManyParts + "/|||bcD|"},
        {tooManyParts() + std::vector<Part>{request, {0, 'b'}, {300, 'x'}, {1, 'C'}},
         failedForTooManyParts + "/||bC|"},
        {tooManyParts() +
             std::vector<Part>{request, {0, 'b'}, {1, 'C'}, request, {0, 'd'}, {301, 'x'}, {1, 'E'}},
         failedForTooManyParts + "/|bC|/||dE|"},
    };
    for (const auto& [parts, letters] : cases)
        EXPECT_EQ(assemble(parts), letters) << letters;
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
