#pragma once

#include "export/common/errors/Status.h"
#include "export/common/text/Data.h"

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
    /// then none. What is no frame is ignored, and so is a copy of a frame of the answer that ended last,
    /// whole or given up: a device sends a frame again when its acknowledgement is lost, and may do so
    /// after the next request. Of a complete answer only those frames stay behind, to tell copies by.
    /// In place of an answer that goes beyond the bounds comes one empty packet with the status
    /// status::tooLong, and then nothing until giveUp; a part of a number beyond the bounds is ignored
    /// while no answer is under way.
    std::vector<Data> add(ByteView frame);
    /// Ends the answer under way unfinished, as when the next request has been written.
    void giveUp();

private:
    using Frames = std::map<std::uint32_t, Bytes>; // whole, by part number

    void end();

    Frames frames_;            // of the answer under way
    std::size_t bytes_ = 0;    // in frames_
    bool overflowing_ = false; // the answer under way went beyond the bounds, and was dropped
    std::uint32_t firstMissing_ = 0;
    std::optional<std::uint32_t> lastPart_;
    Frames ended_; // of the answer that ended last
};

} // namespace pyx
