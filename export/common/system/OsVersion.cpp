#include "export/common/system/OsVersion.h"

#include "export/common/errors/Exception.h"
#include "export/common/system/Owned.h"

#include <utility>

namespace pyx {
namespace {

OsVersion running;

} // namespace

OsVersion& OsVersion::getInstance() {
    return running;
}

OsVersion::OsVersion() {
    const auto query = [this](DWORD size) {
        info_.dwOSVersionInfoSize = size;
        return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info_));
    };
    if (!query(sizeof(OSVERSIONINFOA)))
        THROW_LAST_ERROR("OsVersion::OsVersion(): GetVersionEx failed");
    if (isWindows2000OrLater() && !query(sizeof(OSVERSIONINFOEXA)))
        THROW_LAST_ERROR("OsVersion::OsVersion(): GetVersionEx failed with OSVERSIONINFOEX");
}

OsVersion::OsVersion(DWORD major, DWORD minor, WORD servicePack, DWORD platform) {
    info_.dwMajorVersion = major;
    info_.dwMinorVersion = minor;
    info_.wServicePackMajor = servicePack;
    info_.dwPlatformId = platform;
}

bool OsVersion::isAtLeast(DWORD major, DWORD minor) const {
    return isNt() && std::pair(info_.dwMajorVersion, info_.dwMinorVersion) >= std::pair(major, minor);
}

bool OsVersion::isWow64() {
    const auto ask = findExport<decltype(&IsWow64Process)>(GetModuleHandleA("kernel32"), "IsWow64Process");
    BOOL wow64 = FALSE;
    return ask && ask(GetCurrentProcess(), &wow64) && wow64;
}

OsVersion::Code OsVersion::getVersionCode() const {
    const auto is = [this](DWORD major, DWORD minor) {
        return info_.dwMajorVersion == major && info_.dwMinorVersion == minor;
    };
    if (is(4, 0))
        return isNt() ? windowsNt4 : info_.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? windows95 : other;

    constexpr struct {
        DWORD major, minor;
        Code code;
    } known[] = {{4, 10, windows98},        {4, 90, windowsMe},   {5, 0, windows2000}, {5, 1, windowsXp},
                 {5, 2, windowsServer2003}, {6, 0, windowsVista}, {6, 1, windows7}};
    for (const auto& version : known) {
        if (is(version.major, version.minor))
            return version.code;
    }
    return other;
}

std::string getSystemDirectory() {
    char folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    return {folder, length < sizeof folder ? length : 0};
}

} // namespace pyx
