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
    /// then none. What is no frame is ignored. Nothing of a complete answer stays behind.
    std::vector<Data> add(ByteView frame);

private:
    std::map<std::uint32_t, Data> packets_; // by part number
    std::uint32_t firstMissing_ = 0;
    std::optional<std::uint32_t> lastPart_;
};

} // namespace pyx
