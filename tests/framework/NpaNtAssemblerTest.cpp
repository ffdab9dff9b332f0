#include "framework/protocols/NpaNtAssembler.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

/// One step of what a stack sees: a frame, a request written, some time passing, or a query that waits
/// looking for what is held back.
struct Step {
    std::uint16_t number = 0;
    char letter = 0; ///< a frame's payload; a capital marks the last part
    /// What the device puts in the bytes of the header that are its own: nothing, or a number.
    std::uint32_t mark = 0;
    std::uint32_t wait = 0; ///< milliseconds that pass first
};

/// The next request has been written.
constexpr Step request{0, '/'};
/// A keep-waiting packet in place of a letter.
constexpr char keepWaiting = '~';
/// A query that waits looks in: what is due comes out, then a ".".
constexpr Step look{0, '.'};
/// The wait for the answer ends: what is held back comes out, then a "?".
constexpr Step waitEnds{0, '?'};
constexpr Step after(std::uint32_t milliseconds, Step step = look) {
    step.wait = milliseconds;
    return step;
}

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

std::vector<Step> tooManyParts() {
    std::vector<Step> parts;
    for (std::uint16_t part = 0; part <= NpaNtAssembler::mostParts; ++part)
        parts.push_back({part, 'x'});
    return parts;
}
const std::string failedForTooManyParts = std::string(NpaNtAssembler::mostParts, '|') + "!|";

/// The letters that come out, or "!" for a failure, with a "|" after each frame that goes in. The clock
/// starts just before it wraps.
std::string assemble(const std::vector<Step>& steps) {
    NpaNtAssembler assembler;
    std::uint32_t now = 0xFFFFFF00;
    std::string letters;
    const auto write = [&](const std::vector<Data>& packets) {
        for (const Data& packet : packets) {
            if (packet.getStatus() != status::success)
                letters += '!';
            else
                letters += packet.getLength() == 8 ? keepWaiting : packet.text()[4];
        }
    };
    for (const auto [number, letter, mark, wait] : steps) {
        now += wait;
        if (letter == request.letter) {
            assembler.request(now);
        } else if (letter == look.letter || letter == waitEnds.letter) {
            write(assembler.takeHeldBack(now, letter == waitEnds.letter));
        } else {
            ByteWriter frame;
            frame.repeat(2, 0xEE).u32(mark).u16(number).repeat(4, 0xEE);
            if (letter == keepWaiting)
                frame.text(hex("A5 00 05 40 FF 80 00 00"));
            else
                frame.text(hex(std::isupper(letter) ? "A5 00 02 80" : "A5 00 02 A0")).u8(letter);
            write(assembler.add(frame.take(), now));
            letters += '|';
            continue;
        }
        letters += letter;
    }
    return letters;
}

struct Case {
    std::vector<Step> steps;
    std::string letters;
};

void expectAll(const std::vector<Case>& cases) {
    for (const auto& [steps, letters] : cases)
        EXPECT_EQ(assemble(steps), letters) << letters;
}

TEST(NpaNtAssembler, GivesAnAnswerInOrderOnceAllItsPartsAreThere) {
    expectAll({
        {{{0, 'A'}, {0, 'B'}}, "A|B|"},
        {{{2, 'C'}, {0, 'a'}, {1, 'b'}}, "||abC|"},
        {{{0, 'a'}, {0, 'x'}, {1, 'B'}}, "||xB|"},
        {{{0, 'a'}, {257, 'B'}}, "|!|"}, // no answer has so many parts
        // A stray part neither blocks an answer nor stands in for a missing one.
        {{{1, 'x'}, {0, 'A'}, {0, 'b'}, {2, 'D'}, {1, 'c'}}, "|A|||bcD|"},
        {{{5, 'x'}, {1, 'B'}, {0, 'a'}}, "||aB|"},
    });
}

// A device sends a frame again when its acknowledgement is lost, also after the next request, and under
// header bytes of its own choosing: a copy is known by its part number and packet. An answer of new frames
// goes up past it at once.
TEST(NpaNtAssembler, TakesANewAnswerAtOnceAndNeverACopyOfAnEarlierOneInItsPlace) {
    expectAll({
        {{{0, 'A'}, request, {0, 'A'}, {0, 'B'}}, "A|/|B|"},
        {{{0, 'A', 1}, request, {0, 'A', 2}, {0, 'B', 3}}, "A|/|B|"},
        {{{0, 'a', 1}, {1, 'B', 2}, request, {1, 'B', 3}, {0, 'a', 4}, {0, 'c', 5}, {1, 'D', 6}},
         "|aB|/|||cD|"},
        // A copy in the place of a part that has not come yet is no part of the answer once it has.
        {{{0, 'a'}, {1, 'B'}, request, {1, 'B'}, {0, 'c'}, {1, 'D'}, look}, "|aB|/||cD|."},
        {{{0, 'a'}, {1, 'B'}, request, {0, 'c'}, {1, 'B'}, {1, 'D'}}, "|aB|/||cD|"},
        // And a copy that comes after its part leaves the part in its place.
        {{{0, 'a'}, {1, 'B'}, request, {0, 'c'}, {0, 'a'}, {1, 'D'}}, "|aB|/||cD|"},
        // Of an answer some requests back, and of one that never became whole.
        {{{0, 'A'}, request, {0, 'B'}, request, {0, 'C'}, request, {0, 'A'}, {0, 'D'}}, "A|/B|/C|/|D|"},
        {{{0, 'a'}, request, {0, 'a'}, {0, 'B'}}, "|/|B|"},
        // After the answer, copies of it come up no more.
        {{{0, 'A'}, {0, 'A'}, after(100), waitEnds}, "A||.?"},
    });
}

// The same status again looks like a copy: it goes up when a grace has passed in which nothing new came, or
// when the wait ends, whichever is first.
TEST(NpaNtAssembler, TakesWhatLooksLikeACopyWhenNothingNewCameInItsGrace) {
    constexpr std::uint32_t grace = NpaNtAssembler::leastGrace;
    std::vector<Step> slow;
    std::string slowly;
    for (const char letter : {'A', 'B', 'C', 'D', 'E'}) {
        slow.insert(slow.end(), {request, after(300, {0, letter})});
        slowly += std::string("/") + letter + "|";
    }
    expectAll({
        {{{0, 'A'}, request, {0, 'A'}, look, after(grace - 1), after(1)}, "A|/|..A."},
        {{{0, 'A'}, request, {0, 'A'}, waitEnds}, "A|/|A?"},
        {{{0, 'a'}, {1, 'B'}, request, {1, 'B'}, after(grace), {0, 'a'}, after(grace - 1), after(1)},
         "|aB|/|.|.aB."},
        // Zero and one part new: the new one starts the grace again.
        {{{0, 'a'},
          {1, 'B'},
          request,
          {1, 'B'},
          {0, 'a'},
          after(grace - 1, {1, 'C'}),
          after(grace - 1),
          after(1)},
         "|aB|/|||.aC."},
        // A copy that comes again starts nothing.
        {{{0, 'A'}, request, {0, 'A'}, after(grace - 1, {0, 'A'}), after(1)}, "A|/||A."},
        // A device that took 300 ms for each of its last answers is given twice that.
        {slow + std::vector<Step>{request, {0, 'E'}, after(599), after(1)}, slowly + "/|.E."},
        {slow + std::vector<Step>{request, {0, 'E'}, after(300, {0, 'F'}), after(300)}, slowly + "/|F|."},
        // But one late answer among quick ones lengthens no grace.
        {{request, after(300, {0, 'A'}), request, {0, 'B'}, request, {0, 'B'}, after(grace)}, "/A|/B|/|B."},
        {{request, {0, 'A'}, request, after(300, {0, 'B'}), request, {0, 'B'}, after(grace)}, "/A|/B|/|B."},
    });
}

// Copies of parts of two answers are no answer together: their parts never stood side by side in anything
// that the device sent.
TEST(NpaNtAssembler, MakesNoAnswerOfCopiesOfTwoDifferentAnswers) {
    const std::vector<Step> twoAnswers{{0, 'a'}, {1, 'B'}, request, {0, 'c'}, {1, 'D'}, request};
    expectAll({
        {twoAnswers + std::vector<Step>{{0, 'c'}, {1, 'B'}, after(100), waitEnds}, "|aB|/|cD|/||.?"},
        {twoAnswers + std::vector<Step>{{1, 'B'}, {0, 'c'}, after(100), waitEnds}, "|aB|/|cD|/||.?"},
        {twoAnswers + std::vector<Step>{{1, 'B'}, {0, 'a'}, after(100)}, "|aB|/|cD|/||aB."},
        // Nor does a copy of an older answer's part fill in a new answer's missing part.
        {twoAnswers + std::vector<Step>{{1, 'E'}, {0, 'a'}, after(100), waitEnds}, "|aB|/|cD|/||.?"},
    });
}

// A query that took a likely copy after its grace may have been wrong: the device's own answer may come
// only after the next request, ahead of the answer to that one. So the next answer is held back too, and the
// latest taken; and so on while answers are overtaken, but no further.
TEST(NpaNtAssembler, AfterAGuessHoldsTheNextAnswerBackAndTakesTheLatest) {
    constexpr std::uint32_t grace = NpaNtAssembler::leastGrace;
    expectAll({
        {{{0, 'A'},
          request,
          {0, 'A'},
          after(grace),
          request,
          {0, 'B'},
          {0, 'C'},
          after(grace),
          request,
          {0, 'D'},
          after(grace),
          request,
          {0, 'E'}},
         "A|/|A./||C./|D./E|"},
        {{{0, 'A'}, request, {0, 'A'}, after(grace), request, {0, 'B'}, after(grace), request, {0, 'C'}},
         "A|/|A./|B./C|"},
    });
}

// Copies of two earlier answers come, one of them the last: the device sends that again when it misses the
// acknowledgement, so the other is taken for the answer, whichever came first.
TEST(NpaNtAssembler, TakesTheOlderOfTwoAnswersWhoseCopiesCameForTheLastIsTheLikelierCopy) {
    const std::vector<Step> twoAnswers{{0, 'a'}, {1, 'B'}, request, {0, 'c'}, {1, 'D'}, request};
    const std::string twoAnswered = "|aB|/|cD|/";
    expectAll({
        {twoAnswers + std::vector<Step>{{0, 'c'}, {1, 'D'}, {0, 'a'}, {1, 'B'}, after(100)},
         twoAnswered + "||||aB."},
        {twoAnswers + std::vector<Step>{{0, 'a'}, {1, 'B'}, {0, 'c'}, {1, 'D'}, after(100)},
         twoAnswered + "||||aB."},
        {twoAnswers + std::vector<Step>{{1, 'D'}, {0, 'c'}, after(100)}, twoAnswered + "||cD."},
    });
}

// The network may put a keep-waiting packet behind the part that it follows, under that part's number.
TEST(NpaNtAssembler, AKeepWaitingPacketGoesUpAloneWhereverItComesAndTakesNoPartsPlace) {
    expectAll({
        {{{0, 'a'}, {0, keepWaiting}, {1, 'B'}}, "|~|aB|"},
        {{{1, 'B'}, {0, keepWaiting}, {0, 'a'}}, "|~|aB|"},
        {{{0, 'a'}, {1, keepWaiting}, {1, 'B'}}, "|~|aB|"},
        {{{0, 'a', 3}, {0, keepWaiting, 4}, {0, keepWaiting, 5}, {1, 'B', 6}}, "|~|~|aB|"},
        // It is no answer to tell copies by, nor a copy itself.
        {{request, {0, keepWaiting}, {0, keepWaiting}, {0, 'A'}}, "/~|~|A|"},
        {{{0, 'a'}, {1, 'B'}, request, {0, keepWaiting}, {1, 'B'}, {0, 'c'}, {1, 'D'}}, "|aB|/~|||cD|"},
    });
}

// Each answer beyond the bounds fails at once, however often the device sends one and in whatever order its
// parts come. The rest of one that comes after the next request fails that one too, and no other.
TEST(NpaNtAssembler, FailsEachAnswerBeyondItsBoundsAtOnceAndLeavesTheNextWhole) {
    std::vector<Step> reversed;
    for (std::uint16_t part = 300; part-- > 0;)
        reversed.push_back({part, part == 299 ? 'Z' : 'x'});
    std::vector<Step> rest{request};
    for (std::uint16_t part = NpaNtAssembler::mostParts + 1; part < 300; ++part)
        rest.push_back({part, part + 1 == 300 ? 'Z' : 'x'});
    expectAll({
        {tooManyParts() + std::vector<Step>{request} + tooManyParts(),
         failedForTooManyParts + "/" + failedForTooManyParts},
        {reversed + std::vector<Step>{request, {0, 'A'}}, "!" + std::string(300, '|') + "/A|"},
        {tooManyParts() + rest + std::vector<Step>{request, {1, 'B'}, {0, 'a'}},
         failedForTooManyParts + "/!" + std::string(300 - NpaNtAssembler::mostParts - 1, '|') + "/|aB|"},
    });
}

TEST(NpaNtAssembler, FailsAnAnswerOfTooManyBytesAndTakesTheNextAfterARequest) {
    constexpr std::size_t smallest = 16, largeFrame = NpaNtAssembler::mostBytes / 128;
    const auto frame = [](std::uint32_t part, bool last, std::size_t size, std::uint8_t fill) {
        ByteWriter bytes;
        bytes.repeat(6, 0xEE).u16(static_cast<std::uint16_t>(part)).repeat(4, 0xEE);
        bytes.text(hex(last ? "A5 00 02 80" : "A5 00 02 A0")).repeat(size - smallest, fill);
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
        const auto add = [&](std::uint32_t part, bool last, std::size_t bytes, std::uint8_t fill) {
            for (const Data& packet : assembler.add(frame(part, last, bytes, fill), 0))
                statuses.push_back(packet.getStatus());
        };
        assembler.request(0);
        for (std::uint32_t part = 0; part < parts; ++part)
            add(part, part + 1 == parts, size, 'x');
        add(0, true, smallest + 1, 'y');
        assembler.request(0);
        add(0, true, smallest + 2, 'z');

        const std::vector<std::uint32_t> expected =
            whole ? std::vector<std::uint32_t>(parts + 2, 0) : std::vector<std::uint32_t>{status::tooLong, 0};
        EXPECT_EQ(statuses, expected) << parts << " frames of " << size << " bytes";
    }
}

// Devices that a monitor polls back to back, each sending the last answer again before the new one, under
// headers that are the same, count every frame, or repeat the request's tick count: every answer is the
// query's own, and none waits when it is new.
TEST(NpaNtAssembler, NeverFallsBehindADeviceThatSendsItsLastAnswerAgainFirst) {
    for (const int headers : {0, 1, 2}) {
        NpaNtAssembler assembler;
        std::uint32_t now = 1000, frames = 0;
        std::vector<std::string> last;
        for (int query = 0; query < 30; ++query) {
            now += 1;
            assembler.request(now);
            const auto send = [&](std::uint16_t part, const std::string& payload, bool more) {
                const std::uint32_t mark = headers == 0 ? 0 : headers == 1 ? ++frames : now;
                ByteWriter frame;
                frame.repeat(2, 0).u32(mark).u16(part).repeat(4, 0);
                frame.text(hex(more ? "A5 00 04 A0" : "A5 00 04 80")).text(payload);
                return assembler.add(frame.take(), now);
            };
            for (std::size_t part = 0; part < last.size(); ++part)
                EXPECT_TRUE(
                    send(static_cast<std::uint16_t>(part), last[part], part + 1 < last.size()).empty());
            const std::string number = std::to_string(10 + query);
            const std::vector<std::string> answer{"a" + number, "b" + number};
            EXPECT_TRUE(send(1, answer[1], false).empty());
            const std::vector<Data> got = send(0, answer[0], true);
            ASSERT_EQ(got.size(), 2u) << headers << " " << query;
            EXPECT_EQ(got[0].text().substr(4), answer[0]) << headers << " " << query;
            EXPECT_EQ(got[1].text().substr(4), answer[1]) << headers << " " << query;
            last = answer;
        }
    }
}

} // namespace
} // namespace pyx::test
