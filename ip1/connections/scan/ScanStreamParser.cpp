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

std::size_t findCancelKeyword(std::string_view bytes) {
    return bytes.substr(0, headerSize).find(cancelKeyword);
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
    if (cutsBlockShort(asText(chunk)))
        dropBlock(held_.getLength());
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

std::optional<Data> ScanStreamParser::nextBlock() {
    const std::string_view held = held_.text();
    if (held.size() >= blockLength_)
        return take(std::exchange(blockLength_, 0));

    // TCP may join a cancel to the image data before it, or split it. But it is the last that the scanner
    // sends of this block, so it then stands at the end of what has arrived.
    const std::size_t keywordAt = held.find(cancelKeyword, held.size() - std::min(held.size(), headerSize));
    if (!watchingForCancel_ || keywordAt == nowhere)
        return std::nullopt;
    dropBlock(keywordAt);
    return nextCancel();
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

// A keyword that comes only after the block's last byte leaves the block whole.
bool ScanStreamParser::cutsBlockShort(std::string_view chunk) const {
    return watchingForCancel_ && blockLength_ > held_.getLength() &&
           findCancelKeyword(chunk) < blockLength_ - held_.getLength();
}

void ScanStreamParser::dropBlock(std::size_t count) {
    held_.consume(static_cast<std::uint32_t>(count), false);
    searched_ = blockLength_ = 0;
}

Data ScanStreamParser::take(std::size_t count) {
    Data unit(held_.bytes().first(count));
    held_.consume(unit.getLength(), false);
    searched_ -= std::min(searched_, count);
    return unit;
}

} // namespace pyx
