#pragma once

#include "export/common/system/Owned.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pyx::test {

/// This edition's keys, below HKEY_LOCAL_MACHINE.
inline const std::string suiteKey = "Software\\PyxLaser\\Pyx\\";
inline const std::string localKey = suiteKey + "Local\\zt__\\";
inline const std::string sharedKey = suiteKey + "Shared\\";

/// Gives the process a HKEY_LOCAL_MACHINE of its own, in which the suite is installed and nothing is
/// set, and a folder of its own for the module's log.
class PrivateRegistry {
public:
    PrivateRegistry();
    ~PrivateRegistry();

    /// `registry.set(localKey + "Settings", "BidiTimeout", 100)`
    void set(const std::string& key, const std::string& name, std::uint32_t value);
    void set(const std::string& key, const std::string& name, const std::string& value);
    std::optional<std::uint32_t> dword(const std::string& key, const std::string& name) const;

    bool has(const std::string& key) const;
    void remove(const std::string& key);

    /// Makes the keys and string values of a file in the registry editor's form, as an installer would.
    void import(const std::filesystem::path& file);
    /// Copies a key, with all below it, from the machine's own HKEY_LOCAL_MACHINE.
    void copyFromMachine(const std::string& key);
    /// Makes HKEY_CURRENT_USER private, and empty, as well.
    void hideCurrentUser();

    /// Lets HKEY_LOCAL_MACHINE be another key, behind the back of whatever watches this one. Null gives this
    /// one back.
    void overrideMachine(HKEY key) const {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, key ? key : root_.get());
    }

    /// A test program that this process starts from now on gets this registry, not one of its own.
    void bequeath() const;
    bool isInherited() const { return inherited_; }

    /// Switches every level on. The logger notices at once only if it has not looked yet.
    void turnLogOn() { set(localKey + "Logger", "startLog", 1); }
    std::string log() const;

private:
    bool inherited_ = false;
    std::string path_;
    OwnedKey root_;
    std::filesystem::path logFolder_;
};

} // namespace pyx::test
