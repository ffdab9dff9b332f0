#pragma once

#include <cstdint>
#include <string>

namespace pyx {

/// A program's permission to pass the Windows Firewall: a rule from Windows Vista on, and before that an
/// authorised application of the current profile. Results are 0 or an error code; nothing throws.
///
/// From Vista on the work is done on the caller's thread, and fails if that is in a multi-threaded apartment.
class FirewallException {
public:
    static bool isAvailable();

    /// Lets everything in. Does not look for an earlier rule: query first.
    static std::uint32_t addRule(const std::wstring& program, const std::wstring& name, bool enabled);
    /// Only a rule for every protocol counts.
    static std::uint32_t queryRule(const std::wstring& program, bool& enabled, bool& exists);
    static std::uint32_t removeRules(const std::wstring& program);
};

} // namespace pyx
