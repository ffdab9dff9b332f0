#pragma once

#include "export/common/settings/BasicSettings64.h"
#include "export/common/settings/Localize.h"

namespace pyx {

/// The subkeys of a scope.
namespace sections {
inline constexpr char settings[] = "Settings\\";
inline constexpr char ip1Settings[] = "Ip1\\Settings\\";
inline constexpr char filters[] = "Filters\\";
inline constexpr char runtime[] = "Runtime\\";
inline constexpr char supportedDevices[] = "Runtime\\SupportedDevices\\";
inline constexpr char networkTransports[] = "Transports\\Network";
inline constexpr char interpreters[] = "Interpreters";
inline constexpr char logger[] = "Logger";
} // namespace sections

/// The settings of the running edition. Made on the stack wherever they are needed.
class Settings : public BasicSettings64 {
public:
    Settings();

    /// The clean-up at uninstall. The suite's last module takes the shared keys with it.
    void deleteLocalTree() override;
    std::string buildKeyPath(Scope scope) const override { return localize_.getScopeKeyPath(scope); }

    /// Whether the Local scope's key was there, and writeable, when last tried.
    virtual bool isOpen() const { return open_; }
    virtual std::uint32_t createLocalKey();
    virtual bool isLaserEdition(HMODULE module) const { return pyx::isLaserEdition(module); }
    virtual bool isInbox();
    /// "HBN3" or "HBN1", by the registry or else by the files installed.
    virtual void getNetworkTransport(std::string& transport);
    /// Appends what follows the prefix in the name of each supported device that has it.
    virtual void getSupportedDevices(std::list<std::string>& devices, const std::string& prefix);

private:
    bool openLocalKey(bool create) const;

    const Localize& localize_;
    bool open_;
};

/// A DWORD setting and its default.
struct DwordSetting {
    const char* section = "";
    const char* name = "";
    std::uint32_t fallback = 0;
    Scope scope = Scope::local;

    /// The stored value, or else the default, which is then stored if the suite is installed.
    std::uint32_t read() const;
};

} // namespace pyx
