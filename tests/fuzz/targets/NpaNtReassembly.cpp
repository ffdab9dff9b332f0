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

bool isKeepWaiting(ByteView frame) {
    const ByteView packet = frame.subspan(headerSize);
    return packet.size() == 8 && packet[0] == 0xA5 && packet[1] == 0x00 && packet[2] == 0x05 &&
           packet[4] == 0xFF && packet[5] == 0x80 && packet[6] == 0x00;
}

/// Whatever comes, an answer is the latest frame of each number, up to the latest that claimed to be last,
/// less its header. An empty frame stands for the next request, which gives up the answer under way, and a
/// frame of one byte for the end of a wait for an answer.
///
/// A keep-waiting packet comes out at once by itself, and is no part of any answer.
///
/// Under a part number, the same packet in a frame whose header differs shows that the device numbers its
/// frames, and another packet under the same header that it does not, which outweighs the first until the
/// next request. While it seems to, and until the wait
/// ends, a frame like one of the last two answers' (whole, given up, or dropped beyond the bounds) is held
/// back until the next request. Once it seems not to, what is held joins the answer under way where that
/// has no frame of the number. At the end of a wait, one of the two answers is the answer if all its frames
/// came again since the request, some of them held, and the device is taken for one that numbers no frame.
///
/// A frame that takes an answer beyond the bounds gives a failure in its place, and then nothing comes until
/// the next request; the frames that came of it, up to the bound on bytes, stay to tell copies by. A frame of
/// a number beyond the bounds begins no answer, and once one went beyond them it fails only an answer that
/// has every part below them.
void checkAnyFrames(Input& input, NpaNtAssembler& assembler, Frames ended, bool numbered) {
    Frames latest, endedBefore;
    Frames held[2]; // copies of the frames of ended and of endedBefore
    std::size_t announced = 0;
    std::string keptWaiting;
    bool overflowing = false, overflowed = false, waitEnded = false, shownNotTo = false;
    const auto isLast = [](const std::string& frame) {
        return !NpaPacket(asBytes(frame).subspan(headerSize)).has(NpaPacket::moreFollows);
    };
    const auto note = [&](const std::string& before, const std::string& now, bool mayShowNumbering) {
        if (before.size() <= headerSize ||
            before.substr(partNumberOffset, 2) != now.substr(partNumberOffset, 2))
            return;
        const bool sameHeader = before.substr(0, headerSize) == now.substr(0, headerSize);
        const bool samePacket = before.substr(headerSize) == now.substr(headerSize);
        if (sameHeader && !samePacket)
            numbered = false, shownNotTo = true;
        else if (samePacket && !sameHeader && !shownNotTo && mayShowNumbering)
            numbered = true;
    };
    const auto end = [&](Frames answer) {
        held[0].clear();
        held[1].clear();
        endedBefore = std::exchange(ended, std::move(answer));
        latest.clear();
        announced = 0;
    };
    const auto matches = [](const std::vector<Data>& answer, const Frames& frames) {
        assert(answer.size() == frames.size());
        for (std::size_t each = 0; each < answer.size(); ++each)
            assert(answer[each].text() == frames.at(each).substr(headerSize));
    };
    while (!input.atEnd()) {
        const Bytes frame = input.bytes();
        if (frame.empty()) {
            assembler.giveUp();
            held[0].clear();
            held[1].clear();
            if (!latest.empty())
                end(latest);
            announced = 0;
            overflowing = waitEnded = shownNotTo = false;
            continue;
        }
        if (frame.size() == 1) {
            const std::vector<Data> answer = assembler.takeHeldBack();
            waitEnded = true;
            Frames again;
            for (std::size_t which = 0; which < 2 && again.empty() && !overflowing; ++which) {
                const Frames& earlier = which == 0 ? ended : endedBefore;
                for (std::size_t part = 0; !held[which].empty() && earlier.contains(part); ++part) {
                    const std::string& copy = earlier.at(part);
                    if (!held[which].contains(part) && !(latest.contains(part) && latest.at(part) == copy))
                        break;
                    again[part] = copy;
                    if (isLast(copy)) {
                        matches(answer, again);
                        break;
                    }
                }
                if (again.empty() || !isLast(again.rbegin()->second))
                    again.clear();
            }
            if (again.empty()) {
                assert(answer.empty());
                continue;
            }
            std::erase_if(latest, [&](const auto& own) {
                return again.contains(own.first) && again.at(own.first) == own.second;
            });
            if (announced && !latest.contains(announced - 1))
                announced = 0;
            numbered = false;
            held[0].clear();
            held[1].clear();
            endedBefore = std::exchange(ended, again);
            continue;
        }
        if (!NpaNtAssembler::isFrame(frame)) {
            assert(assembler.add(frame).empty());
            continue;
        }
        assert(asText(frames::npaNtAcknowledgement(frame)).substr(2) == asText(frame).substr(2, 4));
        const std::string text(asText(frame));
        const std::size_t part = ByteReader(frame).skip(partNumberOffset).u16();
        if (isKeepWaiting(frame)) {
            note(keptWaiting, text, true);
            keptWaiting = text;
            const std::vector<Data> alone = assembler.add(frame);
            assert(alone.size() == 1 && alone[0].text() == text.substr(headerSize));
            continue;
        }
        const auto repeats = [&](const Frames& answer) {
            return answer.contains(part) && answer.at(part) == text;
        };
        if (numbered && !waitEnded && (repeats(ended) || repeats(endedBefore))) {
            assert(assembler.add(frame).empty());
            if (repeats(ended))
                held[0][part] = text;
            if (repeats(endedBefore))
                held[1][part] = text;
            continue;
        }
        if (endedBefore.contains(part))
            note(endedBefore[part], text, false);
        if (ended.contains(part))
            note(ended[part], text, true);
        if (!numbered && !overflowing) {
            for (Frames& copies : held) {
                for (const auto& [number, copy] : copies) {
                    if (!latest.contains(number) &&
                        sizeOf(latest) + copy.size() <= NpaNtAssembler::mostBytes) {
                        latest[number] = copy;
                        if (!announced && isLast(copy))
                            announced = number + 1;
                    }
                }
                copies.clear();
            }
        }

        const bool hasEveryPartBelowTheBound = latest.size() == NpaNtAssembler::mostParts;
        if (part >= NpaNtAssembler::mostParts &&
            (overflowing || latest.empty() || (overflowed && !hasEveryPartBelowTheBound))) {
            assert(assembler.add(frame).empty()); // of no answer
            continue;
        }
        Frames with = latest;
        with[part] = text;
        if (overflowing) {
            assert(assembler.add(frame).empty());
            if (sizeOf(with) <= NpaNtAssembler::mostBytes)
                latest = with;
            continue;
        }
        if (part >= NpaNtAssembler::mostParts || sizeOf(with) > NpaNtAssembler::mostBytes) {
            const std::vector<Data> failure = assembler.add(frame);
            assert(failure.size() == 1 && failure[0].isEmpty() && failure[0].getStatus() == status::tooLong);
            announced = 0;
            overflowing = overflowed = true;
            continue;
        }
        latest = with;
        if (isLast(text))
            announced = part + 1;

        const std::vector<Data> answer = assembler.add(frame);
        bool whole = announced != 0;
        for (std::size_t each = 0; each < announced; ++each)
            whole = whole && latest.contains(each);
        assert(answer.empty() != whole);
        if (!whole)
            continue;
        std::erase_if(latest, [&](const auto& stored) { return stored.first >= announced; });
        matches(answer, latest);
        end(latest);
    }
}

/// A device's answers, each after a request, with whatever the rules let come between their frames: its own
/// copies, keep-waiting packets before the answer and among its parts, late copies of the last two answers
/// (once a device that numbers its frames has shown it), also after the answer, and the parts beyond the
/// bounds of an answer that went past them. Then each keep-waiting packet comes out by itself, each answer
/// whole and once, at the latest when the wait for it ends, an answer beyond the bounds as one failure, and
/// nothing else. A device that numbers no frame sends the same answer in the same frames.
void checkDevice(Input& input) {
    NpaNtAssembler assembler;
    // A device that numbers its frames, or one that does not; or one that once sent its first answer again
    // under other headers, and so seemed to, but sends the same answer in the same frames.
    const std::size_t kind = input.below(3);
    const bool numbers = kind == 1, seemed = kind == 2;
    bool resent = false;
    std::uint32_t count = 0;
    const auto frame = [&](std::size_t part, ByteView packet) {
        return ByteWriter()
            .repeat(2, 0)
            .u32(numbers ? ++count : 0)
            .u16(static_cast<std::uint16_t>(part))
            .u32(0)
            .bytes(packet)
            .take();
    };
    const Bytes keepWaiting{0xA5, 0x00, 0x05, 0x40, 0xFF, 0x80, 0x00, 0x00};
    const Data failure = [] {
        Data tooLong;
        tooLong.setStatus(status::tooLong);
        return tooLong;
    }();
    // The answer before and the one before that, as sent; parts beyond the bounds still to come.
    std::vector<Bytes> before, beforeThat, rest;
    bool keptWaiting = false, shown = false;
    const auto same = [](const std::vector<Data>& got, const std::vector<Data>& expected) {
        return std::ranges::equal(got, expected, [](const Data& one, const Data& other) {
            return one.text() == other.text() && one.getStatus() == other.getStatus();
        });
    };

    for (std::size_t round = 0; round < 64 && !input.atEnd(); ++round) {
        assembler.giveUp();
        std::vector<std::vector<Data>> expected, got;
        const auto send = [&](const Bytes& bytes) {
            if (std::vector<Data> out = assembler.add(bytes); !out.empty())
                got.push_back(std::move(out));
        };

        if (input.below(16) == 0) { // an answer beyond the bounds, in order
            beforeThat = std::exchange(before, {});
            const std::size_t parts = NpaNtAssembler::mostParts + 1 + input.below(8);
            for (std::size_t part = 0; part < parts; ++part) {
                Bytes each = frame(part, NpaPacket::make(NpaPacket::reply | NpaPacket::moreFollows, 1, {}));
                if (part < NpaNtAssembler::mostParts)
                    before.push_back(each);
                if (part <= NpaNtAssembler::mostParts || input.number<bool>())
                    send(each);
                else
                    rest.push_back(std::move(each)); // after the next request
            }
            assert(got.size() == 1 && same(got[0], {failure}));
            continue;
        }

        const auto askToKeepWaiting = [&] {
            shown = shown || (numbers && keptWaiting);
            keptWaiting = true;
            send(frame(0, keepWaiting));
            expected.push_back({Data(ByteView(keepWaiting))});
        };
        for (std::size_t waits = input.below(3); waits > 0; --waits)
            askToKeepWaiting();
        std::vector<Bytes> packets(1 + input.below(4));
        const std::uint8_t command = static_cast<std::uint8_t>(input.below(3));
        for (std::size_t part = 0; part < packets.size(); ++part) {
            const bool last = part + 1 == packets.size();
            packets[part] = NpaPacket::make(NpaPacket::reply | (last ? 0 : NpaPacket::moreFollows), command,
                                            Bytes{static_cast<std::uint8_t>(part)});
        }
        std::vector<Bytes> frames;
        for (std::size_t part = 0; part < packets.size(); ++part)
            frames.push_back(frame(part, packets[part]));
        for (std::size_t part = frames.size(); part > 1; --part)
            std::swap(frames[part - 1], frames[input.below(part)]);

        std::vector<Bytes> sent;
        for (std::size_t next = 0; next < frames.size();) {
            switch (input.atEnd() ? 4 : input.below(6)) { // the answer's own frame, once the input is out
            case 0: {                                     // a copy of one of the last two answers
                const std::vector<Bytes>& of = input.number<bool>() ? before : beforeThat;
                if (shown && !of.empty())
                    send(of[input.below(of.size())]);
                break;
            }
            case 1:
                if (!rest.empty()) {
                    send(rest.back());
                    rest.pop_back();
                }
                break;
            case 2:
                if (!sent.empty())
                    send(sent[input.below(sent.size())]);
                break;
            case 3:
                askToKeepWaiting();
                break;
            default: {
                const Bytes& each = frames[next++];
                const std::size_t part = ByteReader(each).skip(partNumberOffset).u16();
                shown =
                    shown || (numbers && part < before.size() &&
                              ByteView(before[part]).subspan(headerSize).size() == packets[part].size() &&
                              std::ranges::equal(ByteView(before[part]).subspan(headerSize), packets[part]));
                send(each);
                sent.push_back(each);
            }
            }
        }
        expected.emplace_back();
        for (const Bytes& packet : packets)
            expected.back().emplace_back(ByteView(packet));
        while (!rest.empty() && input.number<bool>()) {
            send(rest.back());
            rest.pop_back();
        }
        if (shown && input.number<bool>())
            send(sent[input.below(sent.size())]);
        if (shown && !before.empty() && input.number<bool>()) // a stray of the answer before
            send(before[input.below(before.size())]);
        if (seemed && !std::exchange(resent, true)) {
            std::ranges::sort(
                sent, {}, [](const Bytes& bytes) { return ByteReader(bytes).skip(partNumberOffset).u16(); });
            for (Bytes again : sent) {
                again[2] = 0xFF;
                send(again);
            }
            expected.push_back(expected.back());
        }
        if (got.size() < expected.size()) { // the wait ends
            if (std::vector<Data> out = assembler.takeHeldBack(); !out.empty())
                got.push_back(std::move(out));
        }

        assert(got.size() == expected.size());
        for (std::size_t each = 0; each < got.size(); ++each)
            assert(same(got[each], expected[each]));
        beforeThat = std::exchange(before, std::move(sent));
        std::ranges::sort(before, {},
                          [](const Bytes& bytes) { return ByteReader(bytes).skip(partNumberOffset).u16(); });
    }
}

} // namespace

void check(Input& input) {
    if (input.number<bool>()) {
        checkDevice(input);
        return;
    }
    NpaNtAssembler assembler;
    checkAnyFrames(input, assembler, checkShuffledAnswer(input, assembler), false);
}

} // namespace pyx::fuzz
