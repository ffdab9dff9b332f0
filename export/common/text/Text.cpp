#include "export/common/text/Text.h"

#include "export/common/text/StringBuilder.h"

#include <algorithm>
#include <charconv>

namespace pyx {
namespace {

std::string hexOf(ByteView bytes, std::string_view afterEachByte) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * (2 + afterEachByte.size()));
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
        text += afterEachByte;
    }
    return text;
}

ByteView viewOf(const void* bytes, int count) {
    return bytes && count > 0 ? ByteView(static_cast<const std::uint8_t*>(bytes), count) : ByteView();
}

std::string withLettersMoved(std::string_view text, char fromA, char toA) {
    std::string moved(text);
    for (char& c : moved) {
        if (c >= fromA && c <= fromA + ('z' - 'a'))
            c = static_cast<char>(c - fromA + toA);
    }
    return moved;
}

} // namespace

std::string toString(bool value) {
    return value ? "true" : "false";
}

std::string toString(std::uint32_t value, int radix) {
    char digits[32];
    return {digits, std::to_chars(std::begin(digits), std::end(digits), value, radix).ptr};
}

std::string toString(std::int32_t value, int radix) {
    return radix == 10 ? std::to_string(value) : toString(static_cast<std::uint32_t>(value), radix);
}

std::string toHexDump(ByteView bytes) {
    return hexOf(bytes, " ");
}

std::string toHexDump(const void* bytes, int count) {
    return toHexDump(viewOf(bytes, count));
}

std::string bytesToHex(ByteView bytes) {
    return hexOf(bytes, "");
}

std::string bytesToHex(const void* bytes, int count) {
    return bytesToHex(viewOf(bytes, count));
}

int hexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    const int letter = (digit | ('a' - 'A')) - 'a';
    return letter >= 0 && letter < 6 ? 10 + letter : -1;
}

std::int32_t parseHex(std::string_view text) {
    if (const auto x = text.find('x'); x != std::string_view::npos)
        text.remove_prefix(x + 1);
    std::uint32_t value = 0;
    for (const char digit : text)
        value = value << 4 | std::max(hexDigitValue(digit), 0);
    return static_cast<std::int32_t>(value);
}

std::int32_t parseLeadingDecimal(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    std::uint32_t value = 0;
    for (const char digit : text.substr(0, text.find_first_not_of("0123456789")))
        value = value * 10 + (digit - '0');
    return static_cast<std::int32_t>(negative ? 0 - value : value);
}

std::string toLowerCase(std::string_view text) {
    return withLettersMoved(text, 'A', 'a');
}

std::string toUpperCase(std::string_view text) {
    return withLettersMoved(text, 'a', 'A');
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    return toLowerCase(left) == toLowerCase(right);
}

std::wstring toWideString(std::string_view text) {
    const ByteView bytes = asBytes(text.substr(0, text.find('\0')));
    return {bytes.begin(), bytes.end()};
}

std::string toNarrowString(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t c : text.substr(0, text.find(L'\0'))) {
        if (c > 0xFF)
            return {};
        narrow += static_cast<char>(c);
    }
    return narrow;
}

void appendNarrowString(std::string& text, std::wstring_view tail) {
    text += toNarrowString(tail);
}

std::string concatenate(const char* first, std::string_view second) {
    return (StringBuilder(first) << second).str();
}

} // namespace pyx
