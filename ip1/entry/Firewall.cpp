#include "ip1/entry/Firewall.h"

#include "export/common/log/Log.h"
#include "export/common/security/FirewallException.h"
#include "export/common/settings/Settings.h"
#include "export/common/system/OsVersion.h"
#include "export/common/text/Text.h"
#include "ip1/entry/TransportSingleton.h"

#include <optional>

namespace pyx {
namespace {

std::optional<std::string> findHubService() {
    const std::string folder = getSystemDirectory();
    if (folder.empty()) {
        const std::uint32_t error = GetLastError();
        LOG_DETAIL(ip1Transport, "  GetSystemDirectory failed.  Error: " << error);
        return std::nullopt;
    }
    std::string prefix; // not from Localize, which exists only after start-up
    if (!GetLocalId(moduleHandle, prefix))
        return std::nullopt;
    return folder + '\\' + prefix + "hubsvc.exe";
}

std::wstring widen(const std::string& text) {
    return toWideStringFromCodePage(text, CP_ACP);
}

} // namespace

std::uint32_t addFirewallException() {
    if (!FirewallException::isAvailable())
        return ERROR_SUCCESS;
    const auto program = findHubService();
    if (!program)
        return ERROR_PATH_NOT_FOUND;

    bool enabled = false;
    bool exists = false;
    if (const std::uint32_t error = FirewallException::queryRule(widen(*program), enabled, exists))
        return error;
    if (exists) {
        LOG_DETAIL(ip1Transport, (enabled ? "  Firewall exception exists and is already enabled"
                                          : "  Firewall exception exists but is not enabled!"));
        return ERROR_SUCCESS;
    }

    std::string model;
    if (!Settings().getString(sections::runtime, "DefaultModelName", model, Scope::local)) {
        LOG_DETAIL(ip1Transport, "  vnDefModelName not found in registry.  Not adding FW exception.");
        SetLastError(ERROR_SUCCESS);
        return ERROR_NOT_FOUND;
    }
    LOG_DETAIL(ip1Transport, "  Firewall exception not found. Adding it. Path: " << *program);
    FirewallException::addRule(widen(*program), widen(model), true); // only an administrator may
    return ERROR_SUCCESS;
}

void removeFirewallException() {
    if (!FirewallException::isAvailable())
        return;
    LOG_DETAIL(ip1Transport, " Checking for firewall exception");
    const auto program = findHubService();

    bool enabled = false;
    bool exists = false;
    if (!program || FirewallException::queryRule(widen(*program), enabled, exists) != ERROR_SUCCESS)
        return;
    LOG_DETAIL(ip1Transport, (exists ? "  Deleting firewall exception." : "  No firewall exception found."));
    if (exists)
        FirewallException::removeRules(widen(*program));
}

} // namespace pyx
