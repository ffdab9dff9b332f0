#pragma once

#include "export/common/system/Win32.h"

#include <cstdint>
#include <string>
#include <string_view>

// One binary serves every edition of the suite. The first two letters of its file name say which,
// and with that where its settings lie and which devices it calls its own.

namespace pyx {

/// Whose settings: this module's, the whole suite's, or nobody's for long.
enum class Scope : std::uint32_t { local, shared, temporary };

/// The module prefix: the first four characters of the module's file name, in lower case.
bool GetLocalId(HMODULE module, std::string& prefix);

/// Paths below HKEY_LOCAL_MACHINE. For a module of no known edition each gives false, and the path
/// under the default vendor.
bool getVendorKey(HMODULE module, std::string& path);
bool getSuiteKey(HMODULE module, std::string& path);
bool getScopeKey(HMODULE module, Scope scope, std::string& path);

bool isLaserEdition(HMODULE module);

/// Whether the edition with that module prefix serves a device of that name or brand.
bool editionServes(std::string_view prefix, std::string_view deviceName);

/// The module's full path, or the empty text.
std::string getModuleFileName(HMODULE module);

} // namespace pyx
