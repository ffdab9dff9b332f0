#pragma once

#include "export/common/settings/Settings.h"

#include <string_view>

// What decides whether this edition serves a device. The settings are switches, and most are named after
// the adapter family that they keep out.

namespace pyx {

namespace filters {

/// Off: no adapter that was asked for its variables is refused for its family or its brand.
inline constexpr DwordSetting filtering{sections::filters, "Filtering", 1};
/// On: a device of another edition's brand is passed over.
inline constexpr DwordSetting oem{sections::filters, "Oem", 1};

inline constexpr DwordSetting vel1{sections::filters, "Vel1", 1};
inline constexpr DwordSetting vel3{sections::filters, "Vel3", 1};
inline constexpr DwordSetting k471m{sections::filters, "K471m", 0};
/// Its default is the value of k471m.
constexpr DwordSetting k473m(std::uint32_t fallback) {
    return {sections::filters, "K473m", fallback};
}

/// The Vespid family.
inline constexpr DwordSetting zre{sections::filters, "Zre", 1};
/// Older internal adapters.
inline constexpr DwordSetting ambrel2{sections::filters, "Ambrel2", 1};
/// On: from Windows Vista on, those are served whatever ambrel2 says.
inline constexpr DwordSetting legacyDeviceSupportInVista{sections::filters, "LegacyDeviceSupportInVista", 0};

} // namespace filters

/// Whose name an adapter is sold under.
struct Brand {
    std::string_view text; ///< what the edition's rule is asked about; empty for an unknown brand
    std::string_view nameInLog;

    static constexpr Brand of(std::uint32_t oemValue) {
        switch (oemValue) {
        case 0:
            return {"Morvane", "Morvane"};
        case 2:
            return {"Torq Generic", "Torq generic"};
        case 4:
            return {"Ozk", "Ozk"};
        case 13:
            return {"Torq", "Torq"};
        default:
            return {"", "Generic"};
        }
    }
};

} // namespace pyx
