#pragma once

#include "export/common/system/Win32.h"

#include <cstdint>
#include <string>

namespace pyx {

/// The Windows version, by which the module chooses between older and newer system interfaces.
class OsVersion {
public:
    enum Code : std::uint32_t {
        other,
        windows95,
        windows98,
        windowsMe,
        windowsNt4,
        windows2000,
        windowsXp,
        windowsServer2003,
        windowsVista,
        windows7
    };

    /// The running system. Tests assign another version to it to reach the older paths.
    static OsVersion& getInstance();

    OsVersion();
    OsVersion(DWORD major, DWORD minor, WORD servicePack = 0, DWORD platform = VER_PLATFORM_WIN32_NT);

    bool isNt() const { return info_.dwPlatformId == VER_PLATFORM_WIN32_NT; }
    bool isWindows2000OrLater() const { return isAtLeast(5, 0); }
    bool isXpOrLater() const { return isAtLeast(5, 1); }
    bool isVistaOrLater() const { return isAtLeast(6, 0); }
    static bool isWow64();

    std::uint16_t getServicePackMajor() const { return info_.wServicePackMajor; }
    Code getVersionCode() const;

private:
    bool isAtLeast(DWORD major, DWORD minor) const;

    OSVERSIONINFOEXA info_{};
};

/// The Windows system folder without a closing backslash, or the empty text with the last error set.
std::string getSystemDirectory();

} // namespace pyx
