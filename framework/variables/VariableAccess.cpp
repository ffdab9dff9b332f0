#include "framework/variables/VariableAccess.h"

#include "export/common/errors/Status.h"
#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"

#include <algorithm>
#include <limits>

namespace pyx {
namespace {

bool says(std::string_view descriptor, std::string_view element, std::string_view word) {
    std::string value;
    return getElement(descriptor, element, value) && value == word;
}

std::uint32_t store(std::string& variables, std::string_view descriptor, std::string_view text) {
    std::string name;
    if (!getElement(descriptor, "Name", name))
        return status::internalError;
    setElement(variables, name, text);
    return status::success;
}

/// A pair is read as far as it is hexadecimal; an odd last character is ignored.
Bytes decodeBytes(std::string_view text) {
    Bytes bytes;
    for (; text.size() >= 2; text.remove_prefix(2)) {
        const int first = hexDigitValue(text[0]);
        const int second = hexDigitValue(text[1]);
        bytes.push_back(static_cast<std::uint8_t>(first < 0 ? 0 : second < 0 ? first : first << 4 | second));
    }
    return bytes;
}

} // namespace

bool VariableAccess::isString(Text descriptor) {
    return says(descriptor, "Type", "String");
}

bool VariableAccess::isLong(Text descriptor) {
    return says(descriptor, "Type", "Long");
}

bool VariableAccess::isByteArray(Text descriptor) {
    return says(descriptor, "Type", "ByteArray");
}

bool VariableAccess::isWriteable(Text descriptor) {
    return says(descriptor, "Access", "Writeable");
}

std::uint32_t VariableAccess::getValueText(Text variables, Text descriptor, std::string& value) {
    std::string name;
    return getElement(descriptor, "Name", name) && getElement(variables, name, value) ? status::success
                                                                                      : status::notFound;
}

std::uint32_t VariableAccess::getString(Text variables, Text descriptor, std::string& value) {
    return isString(descriptor) ? getValueText(variables, descriptor, value) : status::typeMismatch;
}

std::uint32_t VariableAccess::getWideString(Text variables, Text descriptor, std::wstring& value,
                                            std::uint32_t codePage) {
    std::string text;
    const std::uint32_t result = getString(variables, descriptor, text);
    if (result == status::success)
        value = toWideStringFromCodePage(text, codePage);
    return result;
}

std::uint32_t VariableAccess::getLong(Text variables, Text descriptor, std::uint32_t& value) {
    std::string text;
    if (const std::uint32_t failure =
            isLong(descriptor) ? getValueText(variables, descriptor, text) : status::typeMismatch)
        return failure;
    if (!std::ranges::all_of(text, [](char digit) { return digit >= '0' && digit <= '9'; }))
        return status::invalidData;
    value = 0;
    for (const char digit : text)
        value = value * 10 + (digit - '0');
    return status::success;
}

std::uint32_t VariableAccess::getByteArray(Text variables, Text descriptor, unsigned char* buffer,
                                           std::uint32_t capacity, std::uint32_t& length) {
    length = 0;
    const std::optional<Bytes> bytes = findByteArray(variables, descriptor);
    if (!bytes)
        return isByteArray(descriptor) ? status::notFound : status::typeMismatch;
    length = static_cast<std::uint32_t>(bytes->size());
    if (capacity < length)
        return status::insufficientBuffer;
    std::ranges::copy(*bytes, buffer);
    return status::success;
}

std::uint32_t VariableAccess::storeString(std::string& variables, Text descriptor, Text value) {
    return isString(descriptor) ? store(variables, descriptor, value) : status::typeMismatch;
}

std::uint32_t VariableAccess::storeLong(std::string& variables, Text descriptor, std::uint32_t value) {
    return isLong(descriptor) ? store(variables, descriptor, std::to_string(value)) : status::typeMismatch;
}

std::uint32_t VariableAccess::storeByteArray(std::string& variables, Text descriptor,
                                             const unsigned char* bytes, std::uint32_t count) {
    return isByteArray(descriptor) ? store(variables, descriptor, toUpperCase(bytesToHex({bytes, count})))
                                   : status::typeMismatch;
}

std::uint32_t VariableAccess::setString(std::string& variables, Text descriptor, Text value) {
    return isWriteable(descriptor) ? storeString(variables, descriptor, value) : status::typeMismatch;
}

std::uint32_t VariableAccess::setLong(std::string& variables, Text descriptor, std::uint32_t value) {
    return isWriteable(descriptor) ? storeLong(variables, descriptor, value) : status::typeMismatch;
}

std::uint32_t VariableAccess::setByteArray(std::string& variables, Text descriptor,
                                           const unsigned char* bytes, std::uint32_t count) {
    return isWriteable(descriptor) ? storeByteArray(variables, descriptor, bytes, count)
                                   : status::typeMismatch;
}

void VariableAccess::removeVariable(std::string& variables, Text descriptor) {
    if (std::string name; getElement(descriptor, "Name", name))
        removeElement(variables, name);
}

std::optional<std::string> findString(std::string_view variables, std::string_view descriptor) {
    std::string value;
    if (VariableAccess::getString(variables, descriptor, value) != status::success)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> findLong(std::string_view variables, std::string_view descriptor) {
    std::uint32_t value = 0;
    if (VariableAccess::getLong(variables, descriptor, value) != status::success)
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> findPort(std::string_view variables, std::string_view descriptor,
                                      std::uint16_t fallback) {
    std::uint32_t value = fallback;
    if (const std::uint32_t result = VariableAccess::getLong(variables, descriptor, value))
        return result == status::notFound ? std::optional(fallback) : std::nullopt;
    // A run of digits long enough to wrap around to a small number is no port either.
    std::string text;
    VariableAccess::getValueText(variables, descriptor, text);
    const std::size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size());
    if (digits > std::numeric_limits<std::uint16_t>::digits10 + 1 ||
        value > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<Bytes> findByteArray(std::string_view variables, std::string_view descriptor) {
    std::string text;
    if (!VariableAccess::isByteArray(descriptor) ||
        VariableAccess::getValueText(variables, descriptor, text) != status::success)
        return std::nullopt;
    return decodeBytes(text);
}

} // namespace pyx
