#include "ip1/connections/scan/ScanStreamParser.h"

#include <algorithm>
#include <charconv>

namespace pyx {
namespace {

using namespace std::string_view_literals;

constexpr auto blockKeyword = "BLOCK="sv;
constexpr auto cancelKeyword = "JOBCANCEL"sv;
constexpr auto binaryCancel = "\xF0\x00"sv;

/// The size of a scanner's keyword lines, and so of a block's header.
constexpr std::size_t headerSize = 18;
constexpr std::size_t lengthDigits = 6;

constexpr std::size_t nowhere = std::string_view::npos;

/// Among the first bytes of a unit, but before any block that begins there: those are the block's.
std::size_t findCancelKeyword(std::string_view unit) {
    const std::string_view front = unit.substr(0, headerSize);
    return front.substr(0, front.find(blockKeyword)).find(cancelKeyword);
}

/// The digits that follow the keyword; 0 if there are none.
std::size_t announcedLength(std::string_view header) {
    const std::string_view digits = header.substr(blockKeyword.size(), lengthDigits);
    std::size_t length = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), length);
    return length;
}

} // namespace

std::string getJobEventTag(JobEvent event) {
    // clang-format off
    switch (event) {
    case JobEvent::jobStart: return "<Job.Start>";
    case JobEvent::pageStart: return "<Page.Start>";
    case JobEvent::scanData: return "<Scan.Data>";
    case JobEvent::pageEnd: return "<Page.End>";
    case JobEvent::jobCancelling: return "<Job.Cancelling>";
    case JobEvent::scanError: return "<Scan.Error>";
    case JobEvent::jobEnd: return "<Job.End>";
    }
    // clang-format on
    return {};
}

void ScanStreamParser::feed(ByteView chunk) {
    compactBuffer(); // once for each chunk, not for each unit, which would be quadratic
    held_.append(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
}

std::optional<Data> ScanStreamParser::next() {
    if (blockLength_ > 0)
        return nextBlock();
    if (std::optional<Data> cancel = nextCancel())
        return cancel;
    return nextLine();
}

// Image data may hold any bytes, the keywords too.
std::optional<Data> ScanStreamParser::nextBlock() {
    if (held_.getLength() < blockLength_)
        return std::nullopt;
    return take(std::exchange(blockLength_, 0));
}

std::optional<Data> ScanStreamParser::nextCancel() {
    if (!watchingForCancel_)
        return std::nullopt;
    if (held_.text().starts_with(binaryCancel))
        watchingForCancel_ = false;
    else if (findCancelKeyword(held_.text()) == nowhere)
        return std::nullopt;
    return take(held_.getLength());
}

std::optional<Data> ScanStreamParser::nextLine() {
    const std::string_view held = held_.text();
    searched_ = std::min(held.find('\n', searched_), held.size());
    if (searched_ == held.size())
        return std::nullopt;

    const std::string_view line = held.substr(0, searched_ + 1);
    const std::size_t keywordAt = line.find(blockKeyword);
    if (keywordAt == nowhere)
        return take(line.size());
    blockLength_ = headerSize + announcedLength(line.substr(keywordAt));
    return take(keywordAt);
}

Data ScanStreamParser::take(std::size_t count) {
    Data unit(held_.bytes().first(count));
    held_.consume(unit.getLength(), false);
    searched_ -= std::min(searched_, count);
    return unit;
}

} // namespace pyx
