#include "framework/commands/NpaPacket.h"
#include "framework/protocols/NpaNtAssembler.h"
#include "tests/fuzz/Fuzz.h"

#include <deque>
#include <map>

namespace pyx::fuzz {
namespace {

constexpr std::size_t headerSize = 12;
/// A query's time-out, and how often its waiting thread looks for what is held back, in milliseconds.
constexpr std::uint32_t timeout = 1000, lookEvery = 10;

const Bytes keepWaiting{0xA5, 0x00, 0x05, 0x40, 0xFF, 0x80, 0x00, 0x00};

using Answer = std::vector<Bytes>; // its packets

/// What the device does with the bytes of a frame's header that are its own.
enum class Header { zero, perFrame, perAnswer, tick, alternating, cycle, random, kinds };

/// A device that a monitor polls, drawing each of its freedoms from the input: what its headers carry, in how
/// many parts and in which order it answers, keep-waiting packets before and among the parts, every frame
/// twice, the last answer again before the new one, an earlier answer again later, answers that come late,
/// a status that changes seldom or often, and now and then an answer of more parts than any real one.
/// Whatever it does, each query gets its own answer once, or a failure for one beyond the bounds, and
/// nothing else comes up but keep-waiting packets.
struct Device {
    explicit Device(Input& input)
        : header(static_cast<Header>(input.below(static_cast<std::size_t>(Header::kinds)))),
          cycle(1 + static_cast<std::uint32_t>(input.below(5))),
          late(input.below(4) == 0 ? 300 : static_cast<std::uint32_t>(input.below(6))),
          statuses(1 + input.below(4)) {}

    Bytes frame(std::size_t part, ByteView packet, std::uint32_t tick, Input& input) {
        ++frames;
        std::uint32_t mark = 0;
        switch (header) {
        case Header::zero:
        case Header::kinds:
            break;
        case Header::perFrame:
            mark = frames;
            break;
        case Header::perAnswer:
            mark = answers;
            break;
        case Header::tick:
            mark = tick;
            break;
        case Header::alternating:
            mark = answers % 2;
            break;
        case Header::cycle:
            mark = frames % cycle;
            break;
        case Header::random:
            mark = input.number<std::uint32_t>();
            break;
        }
        return ByteWriter()
            .u16(0)
            .u32(mark)
            .u16(static_cast<std::uint16_t>(part))
            .u32(mark)
            .bytes(packet)
            .take();
    }

    Answer answer(Input& input) {
        ++answers;
        if (input.below(3) == 0)
            status = static_cast<std::uint8_t>(input.below(statuses));
        const std::size_t parts = 1 + input.below(3);
        Answer packets;
        for (std::size_t part = 0; part < parts; ++part)
            packets.push_back(NpaPacket::make(
                NpaPacket::reply | (part + 1 < parts ? NpaPacket::moreFollows : 0), 0x27,
                Bytes{status, static_cast<std::uint8_t>(part), static_cast<std::uint8_t>(parts)}));
        return packets;
    }

    const Header header;
    const std::uint32_t cycle, late;
    const std::size_t statuses;
    std::uint8_t status = 0;
    std::uint32_t frames = 0, answers = 0;
};

struct Arrival {
    std::uint32_t at; // from the request
    Bytes frame;
};

} // namespace

void check(Input& input) {
    NpaNtAssembler assembler;
    Device device(input);
    std::uint32_t clock = input.number<std::uint32_t>(); // may wrap
    std::vector<Bytes> lastFrames;                       // as sent, in part order
    std::vector<Arrival> strays;                         // of earlier answers, still on their way
    std::deque<Answer> lastAnswers;                      // to tell a new answer by
    std::size_t newAnswers = 0;

    for (std::size_t round = 0; round < 32 && !input.atEnd(); ++round) {
        assembler.request(clock);
        // Until the module has timed enough of a slow device's answers, a copy that comes before one of them
        // is what it takes: nothing else tells the two apart.
        const bool timed =
            device.late < NpaNtAssembler::leastGrace / 2 || newAnswers >= NpaNtAssembler::timedAnswers;
        std::vector<Arrival> arrivals = timed ? std::exchange(strays, {}) : std::vector<Arrival>{};
        strays.clear();
        const auto at = [&](std::uint32_t from, std::uint32_t spread) {
            return from + static_cast<std::uint32_t>(input.below(spread + 1));
        };

        Answer expected;
        bool overflows = input.below(32) == 0;
        if (overflows) { // in order, all of it on time
            const std::size_t parts = NpaNtAssembler::mostParts + 1 + input.below(4);
            for (std::size_t part = 0; part < parts; ++part)
                arrivals.push_back(
                    {device.late,
                     device.frame(part, NpaPacket::make(NpaPacket::reply | NpaPacket::moreFollows, 0x27, {}),
                                  clock, input)});
        } else {
            if (timed && !lastFrames.empty() && input.below(3) == 0) { // the last answer again, first
                const bool renumbered = input.number<bool>();
                for (std::size_t part = 0; part < lastFrames.size(); ++part) {
                    Bytes again =
                        renumbered
                            ? device.frame(part, ByteView(lastFrames[part]).subspan(headerSize), clock, input)
                            : lastFrames[part];
                    arrivals.push_back({at(0, device.late / 2), std::move(again)});
                }
            }
            for (std::size_t waits = input.below(3); waits > 0; --waits)
                arrivals.push_back({at(0, device.late), device.frame(0, keepWaiting, clock, input)});

            expected = device.answer(input);
            std::vector<Bytes> frames;
            for (std::size_t part = 0; part < expected.size(); ++part)
                frames.push_back(device.frame(part, expected[part], clock, input));
            const bool twice = input.below(4) == 0;
            std::vector<std::size_t> order(frames.size());
            for (std::size_t each = 0; each < order.size(); ++each)
                order[each] = each;
            for (std::size_t each = order.size(); each > 1; --each)
                std::swap(order[each - 1], order[input.below(each)]);
            std::uint32_t when = device.late;
            for (const std::size_t part : order) {
                arrivals.push_back({when, frames[part]});
                if (twice)
                    arrivals.push_back({when, frames[part]});
                if (input.below(4) == 0)
                    arrivals.push_back({when, device.frame(0, keepWaiting, clock, input)});
                when = at(when, 2);
            }
            if (input.below(5) ==
                0) // an answer again, a few milliseconds later: maybe after the next request
                for (const Bytes& frame : frames)
                    arrivals.push_back({at(when, 8), frame});
            lastFrames = frames;
        }
        std::ranges::stable_sort(arrivals, {}, &Arrival::at);

        // The query waits: frames come, and its thread looks in, until it has an answer or its time is up.
        std::vector<Answer> got;
        bool failed = false;
        const auto take = [&](std::vector<Data> packets) {
            if (packets.empty())
                return;
            if (packets.size() == 1 && packets[0].text() == asText(keepWaiting))
                return;
            if (packets.size() == 1 && packets[0].getStatus() == status::tooLong) {
                assert(!failed && got.empty());
                failed = true;
                return;
            }
            Answer answer;
            for (const Data& packet : packets)
                answer.emplace_back(packet.bytes().begin(), packet.bytes().end());
            got.push_back(std::move(answer));
        };
        const auto answered = [&] { return failed || !got.empty(); };
        std::size_t next = 0;
        std::uint32_t now = 0, ended = 0, nextRequest = 0;
        for (bool waiting = true; next < arrivals.size() || waiting;) {
            const std::uint32_t look = waiting ? (now / lookEvery + 1) * lookEvery : UINT32_MAX;
            if (next < arrivals.size() && arrivals[next].at <= look) {
                now = std::max(now, arrivals[next].at);
                take(assembler.add(arrivals[next++].frame, clock + now));
            } else if (waiting) {
                now = look;
                take(assembler.takeHeldBack(clock + now, now >= timeout));
            }
            if (waiting && (answered() || now >= timeout)) {
                waiting = false;
                ended = now;
                nextRequest = ended + static_cast<std::uint32_t>(input.below(4));
                // What comes after the next request goes on into its round, ahead of the device's next
                // answer: behind it, a copy of the answer before would be the latest of an answer that says
                // what an older one said, which nothing tells from the answer itself.
                for (std::size_t later = next; later < arrivals.size(); ++later) {
                    if (arrivals[later].at > nextRequest)
                        strays.push_back({std::min(arrivals[later].at - nextRequest, device.late),
                                          std::move(arrivals[later].frame)});
                }
                std::erase_if(arrivals, [](const Arrival& arrival) { return arrival.frame.empty(); });
            }
        }
        clock += nextRequest;

        if (overflows) {
            assert(failed && got.empty());
            continue;
        }
        assert(!failed && got.size() == 1 && got[0] == expected);
        if (std::ranges::find(lastAnswers, expected) == lastAnswers.end())
            ++newAnswers;
        lastAnswers.push_back(expected);
        if (lastAnswers.size() > NpaNtAssembler::rememberedAnswers)
            lastAnswers.pop_front();
        // No longer than twice the device's time, or the least grace after it, and a look or two more.
        assert(ended <= 2 * device.late + NpaNtAssembler::leastGrace + 3 * lookEvery);
    }
}

} // namespace pyx::fuzz
