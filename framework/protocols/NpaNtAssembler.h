#pragma once

#include "export/common/text/Data.h"

#include <map>
#include <optional>

namespace pyx {

/// Puts the numbered frames of an NPA-NT answer in order, however the network shuffled or repeated them.
class NpaNtAssembler {
public:
    /// Whether the bytes reach as far as the fields that place a frame in its answer.
    static bool isFrame(ByteView bytes);

    /// Gives the answer's packets, without their frame headers, if this frame was the one missing; until
    /// then none. What is no frame is ignored, and so is a copy of a frame of the answer that ended last,
    /// whole or given up: a device sends a frame again when its acknowledgement is lost, and may do so
    /// after the next request. Of a complete answer only those frames stay behind, to tell copies by.
    std::vector<Data> add(ByteView frame);
    /// Ends the answer under way unfinished, as when the next request has been written.
    void giveUp();

private:
    using Frames = std::map<std::uint32_t, Bytes>; // whole, by part number

    void end();

    Frames frames_; // of the answer under way
    std::uint32_t firstMissing_ = 0;
    std::optional<std::uint32_t> lastPart_;
    Frames ended_; // of the answer that ended last
};

} // namespace pyx
