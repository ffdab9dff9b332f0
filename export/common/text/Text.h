#pragma once

#include "export/common/text/Bytes.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace pyx {

std::string toString(bool value);

/// Lower-case digits, no padding, no prefix.
std::string toString(std::uint32_t value, int radix);
/// A sign in radix 10 only; in any other, the two's complement.
std::string toString(std::int32_t value, int radix);

/// "0a ff ": for the log.
std::string toHexDump(ByteView bytes);
std::string toHexDump(const void* bytes, int count);

/// "0aff": for MAC addresses.
std::string bytesToHex(ByteView bytes);
std::string bytesToHex(const void* bytes, int count);

/// The value of a hexadecimal digit, or -1.
int hexDigitValue(char digit);

/// Reads what follows the first "x", or the whole text, as hexadecimal. Other characters count as 0.
std::int32_t parseHex(std::string_view text);

/// The decimal number that a text begins with, after white space and a sign; 0 if there is none.
std::int32_t parseLeadingDecimal(std::string_view text);

/// These touch the ASCII letters only, whatever the locale.
std::string toLowerCase(std::string_view text);
std::string toUpperCase(std::string_view text);
bool equalsIgnoringCase(std::string_view left, std::string_view right);

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// Each byte becomes the character of the same value, up to the first zero.
std::wstring toWideString(std::string_view text);
/// Converts the whole text from a Windows code page; empty if that fails.
std::wstring toWideStringFromCodePage(std::string_view text, std::uint32_t codePage);
/// The reverse of toWideString; empty if a character does not fit into a byte.
std::string toNarrowString(std::wstring_view text);
void appendNarrowString(std::string& text, std::wstring_view tail);

std::string concatenate(const char* first, std::string_view second);

} // namespace pyx
