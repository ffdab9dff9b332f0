#pragma once

#include "export/common/errors/Status.h"
#include "export/common/text/Data.h"

#include <array>
#include <map>
#include <optional>

namespace pyx {

/// Puts the numbered frames of an NPA-NT answer in order, however the network shuffled or repeated them.
class NpaNtAssembler {
public:
    /// The most that an answer may have, in parts and in bytes of frames. A real one has a few parts of a
    /// few kilobytes; the bounds keep a device that never ends its answer from filling the memory.
    static constexpr std::uint32_t mostParts = 256;
    static constexpr std::size_t mostBytes = std::size_t{1} << 20;

    /// Whether the bytes reach as far as the fields that place a frame in its answer.
    static bool isFrame(ByteView bytes);

    /// Gives the answer's packets, without their frame headers, if this frame was the one missing; until
    /// then none. What is no frame is ignored. A keep-waiting packet is given at once, by itself: it is no
    /// part of an answer, wherever it comes.
    ///
    /// A device sends a frame again when its acknowledgement is lost, and may do so after the next request.
    /// Once the device has shown that it numbers its frames (it sent a packet again under the same part
    /// number in a frame whose header differs), a frame byte for byte like one of the last two answers
    /// (whole, given up or dropped for its size) is held back as a likely copy while a query may wait for an
    /// answer: it joins no answer, and is dropped with the next request, unless takeHeldBack finds that
    /// nothing better came, or the device shows that it does not number its frames after all (it sent
    /// another packet under the header of one of those answers' frames of that number): then it is a part. A
    /// device that sends the same frames for the same answer cannot be told from its copies, so each of them
    /// makes an answer again.
    ///
    /// In place of an answer that goes beyond the bounds comes one empty packet with the status
    /// status::tooLong, and then nothing until giveUp. A part of a number beyond the bounds fails no answer
    /// while none is under way, nor, once an answer went beyond the bounds, one that lacks any of the parts
    /// below them: it may be the rest of that answer.
    std::vector<Data> add(ByteView frame);
    /// Ends the answer under way unfinished, as when the next request has been written.
    void giveUp();
    /// For a wait that is ending with no answer: one of those two answers, if the device has sent all of it
    /// again since the request, some of it held back. A device that sent such frames for a new answer has
    /// shown that it does not number its frames after all, and is taken at its word from then on. Until the
    /// next request no query waits, so what comes then is taken as it comes.
    std::vector<Data> takeHeldBack();

private:
    using Frames = std::map<std::uint32_t, Bytes>; // whole, by part number

    using Held = std::map<std::uint32_t, const Bytes*>; // by part number, into ended_ or endedBefore_

    /// Whether the frame is held back as a copy of one of the last two answers.
    bool holdBack(std::uint32_t part, ByteView frame);
    /// One of the last two answers, 0 the last, if the device has sent all of its frames again since the
    /// request, held back or not.
    std::vector<Data> sentAgain(std::size_t answer);
    void takeInHeldBack();
    void noteNumbering(ByteView kept, ByteView frame, bool mayShowNumbering);
    void store(std::uint32_t part, ByteView frame, std::size_t bytes);
    /// The answer, if frames_ now holds all of it.
    std::vector<Data> completed();
    void end();

    Frames frames_;            // of the answer under way
    std::size_t bytes_ = 0;    // in frames_
    bool overflowing_ = false; // the answer under way went beyond the bounds; frames_ is kept only for copies
    bool overflowed_ = false;  // some answer did, so the rest of it may still come
    std::uint32_t firstMissing_ = 0;
    std::optional<std::uint32_t> lastPart_;
    Frames ended_, endedBefore_;   // the answers that ended last, and the one before it
    std::array<Held, 2> heldBack_; // since the request, copies of the frames of each of those two
    bool waitEnded_ = false;       // since the request
    Bytes lastKeepWaiting_;
    bool numbersFrames_ = false;    // the device has shown it
    bool shownNotToNumber_ = false; // since the request
};

} // namespace pyx
