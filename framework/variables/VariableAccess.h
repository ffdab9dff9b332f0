#pragma once

#include "export/common/text/Bytes.h"
#include "framework/variables/Variables.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pyx {

/// Typed access to the variables of a transport string, each named by its descriptor (see Variables.h).
///
/// Results: 0; 1629 for a descriptor of another type, or for setting one that is read-only; 1168 for a
/// variable that is absent; 13 for a Long that is not written in decimal digits; 1359 for writing by a
/// descriptor without a name. A get that fails leaves its output alone. Writing a variable moves it to the
/// end of the text.
class VariableAccess {
public:
    using Text = std::string_view;

    static bool isString(Text descriptor);
    static bool isLong(Text descriptor);
    static bool isByteArray(Text descriptor);
    static bool isWriteable(Text descriptor);

    /// The element's text, whatever the type.
    static std::uint32_t getValueText(Text variables, Text descriptor, std::string& value);
    static std::uint32_t getString(Text variables, Text descriptor, std::string& value);
    static std::uint32_t getWideString(Text variables, Text descriptor, std::wstring& value,
                                       std::uint32_t codePage);
    /// Decimal digits alone, modulo 2^32; no digits at all is 0. A sign, a blank or any other character
    /// gives 13.
    static std::uint32_t getLong(Text variables, Text descriptor, std::uint32_t& value);
    /// `length` is always written; with 122 it is the capacity that is needed.
    static std::uint32_t getByteArray(Text variables, Text descriptor, unsigned char* buffer,
                                      std::uint32_t capacity, std::uint32_t& length);

    /// These ignore the descriptor's access: they are for whoever produces a read-only variable.
    static std::uint32_t storeString(std::string& variables, Text descriptor, Text value);
    static std::uint32_t storeLong(std::string& variables, Text descriptor, std::uint32_t value);
    static std::uint32_t storeByteArray(std::string& variables, Text descriptor, const unsigned char* bytes,
                                        std::uint32_t count);

    static std::uint32_t setString(std::string& variables, Text descriptor, Text value);
    static std::uint32_t setLong(std::string& variables, Text descriptor, std::uint32_t value);
    static std::uint32_t setByteArray(std::string& variables, Text descriptor, const unsigned char* bytes,
                                      std::uint32_t count);

    static void removeVariable(std::string& variables, Text descriptor);
};

// The getters for callers that need no reason: `findLong(text, vars::udpPort).value_or(9300)`.
std::optional<std::string> findString(std::string_view variables, std::string_view descriptor);
std::optional<std::uint32_t> findLong(std::string_view variables, std::string_view descriptor);
std::optional<Bytes> findByteArray(std::string_view variables, std::string_view descriptor);
/// A Long that names a port: `fallback` when it is absent, and nothing when it is not a number from 0 to
/// 65535, so that the caller can refuse it.
std::optional<std::uint16_t> findPort(std::string_view variables, std::string_view descriptor,
                                      std::uint16_t fallback);

} // namespace pyx
