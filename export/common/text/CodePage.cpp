// The one text conversion that needs Windows, kept apart so that the rest compiles anywhere.

#include "export/common/system/Win32.h"
#include "export/common/text/Text.h"

namespace pyx {

std::wstring toWideStringFromCodePage(std::string_view text, std::uint32_t codePage) {
    const auto convert = [&](std::wstring& wide) {
        return MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                   static_cast<int>(wide.size()));
    };
    std::wstring wide;
    wide.resize(convert(wide)); // without room it only measures
    wide.resize(convert(wide));
    return wide;
}

} // namespace pyx
