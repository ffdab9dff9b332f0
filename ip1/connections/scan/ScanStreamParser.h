#pragma once

#include "export/common/text/Data.h"

#include <optional>
#include <string>

namespace pyx {

enum class JobEvent : std::uint8_t {
    jobStart = 0xAA,
    pageStart = 0xBB,
    scanData = 0xDD,
    pageEnd = 0xEE,
    jobCancelling = 0xF0,
    scanError = 0xF1,
    jobEnd = 0xFF,
};

/// The event's name in angle brackets; empty for a code that has none.
std::string getJobEventTag(JobEvent event);

/// Cuts the stream of a scan job into the units that a host expects:
///
/// - A line, with its line feed.
/// - For a line that contains "BLOCK=", two units: what stands before the keyword, even if that is nothing,
///   and the block. It begins with the keyword, and is 18 bytes longer than the number after it says.
/// - A cancel, which takes along everything that has arrived. It is "JOBCANCEL" among the first 18 bytes of
///   a unit, or F0 00 at its start; after the latter neither form counts any more. Inside a block every
///   byte is the block's, whatever it looks like.
///
/// Cancels aside, the units do not depend on how the stream is cut into chunks; and none of its bytes is
/// dropped or handed up twice. The work is linear in the stream's length, and no room is made for bytes that
/// are only announced.
class ScanStreamParser {
public:
    void feed(ByteView chunk);
    /// The next whole unit, or nothing until more has been fed.
    std::optional<Data> next();
    /// Fed, and not yet in a unit.
    std::size_t heldBytes() const { return held_.getLength(); }

private:
    std::optional<Data> nextBlock();
    std::optional<Data> nextCancel();
    std::optional<Data> nextLine();
    Data take(std::size_t count);
    void compactBuffer() { held_.consume(0, true); }

    Data held_;
    std::size_t searched_ = 0;    // this many of the held bytes are known to contain no line feed
    std::size_t blockLength_ = 0; // of the block that the held bytes begin with; 0 outside a block
    bool watchingForCancel_ = true;
};

} // namespace pyx
