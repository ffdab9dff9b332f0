#pragma once

#include <chrono>
#include <filesystem>

namespace pyx::test {

/// The computer's end of the test bed's cable.
inline constexpr char computerAddress[] = "198.51.100.1";
inline constexpr char computerAddress6[] = "2001:db8::1";

/// How long to wait for something that must happen. Only a failing test waits it out.
inline constexpr std::chrono::seconds patience{30};

/// Ends the process unless it was started by scripts/testbed.
void requireTestBed();

/// Where this program lies.
std::filesystem::path programFolder();

} // namespace pyx::test
