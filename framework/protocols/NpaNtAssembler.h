#pragma once

#include "export/common/errors/Status.h"
#include "export/common/text/Data.h"

#include <deque>
#include <map>
#include <optional>

namespace pyx {

/// Puts the numbered frames of an NPA-NT answer in order, however the network shuffled or repeated them.
///
/// Nothing in a reply names the request that it answers, and the bytes of its header are the device's own,
/// so a late copy of an earlier answer and a new answer that says the same cannot be told apart by what
/// they hold. What tells them apart is what else comes: so a frame whose part number and packet are those
/// of a frame of one of the last answers is taken as a likely copy. An answer made of new frames goes up at
/// once; one that needs a likely copy is held back until a grace has passed in which nothing new came, and
/// then it goes up all the same. Likely copies of two answers make none. After such a guess, and while
/// later answers keep being overtaken, the next answer is held back in the same way, new or not, and the
/// latest is taken: the device's own answer to the guessed request may still be on its way. A wrong guess
/// so costs a short wait; only a copy that comes before the device's own answer, which comes after the
/// grace, stands in for it, once. Nothing is kept across requests but the fingerprints of the last answers'
/// frames and the times that the last answers took. Times are tick counts in milliseconds, which may wrap.
class NpaNtAssembler {
public:
    /// The most that an answer may have, in parts and in bytes of frames. A real one has a few parts of a
    /// few kilobytes; the bounds keep a device that never ends its answer from filling the memory.
    static constexpr std::uint32_t mostParts = 256;
    static constexpr std::size_t mostBytes = std::size_t{1} << 20;
    /// How many of the last answers' frames are known, to tell copies by. A device may send an answer again
    /// some milliseconds later, by when a monitor that polls back to back has had several more.
    static constexpr std::size_t rememberedAnswers = 32;
    /// The least grace for an answer that holds a likely copy: the new answer that a device sends right
    /// behind a copy of its last one comes well within it, also on a busy computer.
    static constexpr std::uint32_t leastGrace = 30;
    /// Of how many of the last answers the quickest tells how long the device takes.
    static constexpr std::size_t timedAnswers = 5;

    /// Whether the bytes reach as far as the fields that place a frame in its answer.
    static bool isFrame(ByteView bytes);

    /// A request was written at `now`: what came before answers none that is still to come.
    void request(std::uint32_t now);
    /// Gives the answer's packets, without their frame headers, if this frame completed one of new frames;
    /// until then none. What is no frame is ignored. A keep-waiting packet is given at once, by itself: it
    /// is no part of an answer, wherever it comes. In place of an answer that goes beyond the bounds comes
    /// one empty packet with the status status::tooLong, and then nothing until the next request.
    std::vector<Data> add(ByteView frame, std::uint32_t now);
    /// Gives the answer held back for a likely copy, once its grace is over, or at once if the wait for it
    /// `ends`. The grace lasts `leastGrace` from when the answer was whole or the last new frame came,
    /// and at least twice the time that the device took for the quickest of its last five new answers, from
    /// the request.
    std::vector<Data> takeHeldBack(std::uint32_t now, bool waitEnds);
    /// In how many milliseconds the answer held back is due, if there is one.
    std::optional<std::uint32_t> heldBackDueIn(std::uint32_t now) const;

private:
    using Fingerprint = std::uint64_t;
    struct Frame {
        Bytes bytes;
        Fingerprint fingerprint;
        std::uint32_t cameAt;
    };
    using Known = std::vector<Fingerprint>; // sorted

    struct Answer {
        std::vector<ByteView> packets; // into fresh_ and copies_
        Known frames;
        bool holdsCopies = false;
        std::uint32_t sinceRequest = 0; // when its last frame came
    };

    /// The answer that the frames since the request make, if they make one: of new frames alone, or of the
    /// likely copies of one older answer, whichever came whole nearest to when the device's answers usually
    /// do, new frames first; and only where neither comes, of new frames with the last answer's in the
    /// place of parts that did not come new: a device sends its last answer again when it misses the
    /// acknowledgement, also after a new one, and a new one may say in some parts what the last said.
    std::optional<Answer> answer() const;
    /// The answer of new frames, if so asked, and where none has come of a part number, of the copies of
    /// frames of `copiesOf`: of those alone, none of them also of the last answer, if not.
    std::optional<Answer> assemble(const Known* copiesOf, bool withNewFrames) const;
    /// From its request, the time that the quickest of the last answers took to come whole; none until
    /// there have been enough of them.
    std::uint32_t usualAnswerTime() const;
    std::vector<Data> handUp(const Answer& answer);
    /// Drops the answer under way, and all of it that is still to come, for a failure.
    std::vector<Data> overflow();
    /// Forgets the frames since the request, and remembers the new ones to know their copies.
    void end();
    /// Forgets the frames since the request, and the answer that they made.
    void dropFrames();
    void remember(Known frames);
    bool isKnown(Fingerprint fingerprint) const;
    static Fingerprint fingerprintOf(ByteView frame);
    static std::uint32_t since(std::uint32_t then, std::uint32_t now) { return now - then; }

    std::map<std::uint32_t, Frame> fresh_;               // since the request, by part number
    std::map<std::uint32_t, std::vector<Frame>> copies_; // since the request, by part number: of known frames
    std::size_t bytes_ = 0;                              // in both
    bool overflowed_ = false;                            // since the request
    bool answered_ = false;                              // since the request
    /// Since the request, each answer is held back as if it held copies: the answer before was a guess, and
    /// the device's own may still come, ahead of the answer to this one.
    bool doubt_ = false;
    bool doubtNext_ = false;  // for the next request: an answer was taken at the end of its grace
    bool superseded_ = false; // since the request, new frames came while an answer was held back
    std::deque<Known> known_; // of the last answers, the latest last
    Known lastAnswer_;        // the frames of the last that went up
    bool requested_ = false;
    std::uint32_t requestAt_ = 0;
    std::optional<std::uint32_t> wholeAt_; // when the answer held back became whole, or last changed
    /// From their request to when they came whole, of the last answers of new frames: the least is how long
    /// the device takes, and a single late answer lengthens no grace.
    std::deque<std::uint32_t> answerTimes_;
};

} // namespace pyx
