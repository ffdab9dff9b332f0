#include "export/common/settings/Settings.h"

#include "export/common/errors/Exception.h"
#include "export/common/system/OsVersion.h"
#include "export/common/text/Text.h"

#include <algorithm>

namespace pyx {

Settings::Settings()
    : BasicSettings64(Localize::getInstance().getSuiteKeyPath(), Localize::getInstance().getLocalId(),
                      HKEY_LOCAL_MACHINE),
      localize_(Localize::getInstance()), open_(openLocalKey(false)) {}

bool Settings::openLocalKey(bool create) const {
    const std::string path = localize_.getScopeKeyPath(Scope::local);
    return codeOf([&] {
               const RegistryKey64 key(path, create, HKEY_LOCAL_MACHINE, RegistryKey::writeAccess);
           }) == ERROR_SUCCESS;
}

std::uint32_t Settings::createLocalKey() {
    open_ = openLocalKey(true);
    return open_ ? ERROR_SUCCESS : ERROR_INTERNAL_ERROR;
}

void Settings::deleteLocalTree() {
    const auto deleteTree = [](const std::string& path) {
        RegistryKey64::deleteKeyTree(path, HKEY_LOCAL_MACHINE);
    };
    const std::string shared = buildKeyPath(Scope::shared);

    std::uint32_t deleteStores = 1;
    getDword(sections::settings, "DeleteStoreOnUninstall", deleteStores, Scope::local);

    deleteTree(buildKeyPath(Scope::local));
    if (!hasNoChildren(localize_.getSuiteKeyPath() + "Local"))
        return;
    deleteTree(shared + sections::ip1Settings);
    if (deleteStores != 0 || (hasNoValues(shared + "PrinterStore") && hasNoValues(shared + "ScannerStore")))
        deleteTree(localize_.getVendorKeyPath());
}

bool Settings::isInbox() {
    std::uint32_t inbox = 0;
    return getDword(sections::settings, "Inbox", inbox, Scope::local) && inbox > 0;
}

void Settings::getNetworkTransport(std::string& transport) {
    std::list<std::string> listed;
    getValueNames(sections::networkTransports, listed, Scope::local);

    const auto isListed = [&](const char* name) { return std::ranges::find(listed, name) != listed.end(); };
    const auto isInstalled = [&](const char* name) {
        const std::string path =
            getSystemDirectory() + "\\" + localize_.getLocalId() + toLowerCase(name) + ".dll";
        return ownFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr)) != nullptr;
    };

    constexpr const char* preferred[] = {"HBN3", "HBN1"};
    auto found = std::ranges::find_if(preferred, isListed);
    if (found == std::end(preferred))
        found = std::ranges::find_if(preferred, isInstalled);
    transport = found == std::end(preferred) ? "" : *found;
}

void Settings::getSupportedDevices(std::list<std::string>& devices, const std::string& prefix) {
    std::list<std::string> names;
    if (!getValueNames(sections::supportedDevices, names, Scope::local))
        return;
    for (const std::string& name : names) {
        std::uint32_t supported = 0;
        getDword(sections::supportedDevices, name, supported, Scope::local);
        if (supported != 0 && equalsIgnoringCase(name.substr(0, prefix.size()), prefix))
            devices.push_back(name.substr(prefix.size()));
    }
}

std::uint32_t DwordSetting::read() const {
    std::uint32_t value = fallback;
    Settings().getDwordWithDefault(section, name, value, fallback, scope);
    return value;
}

} // namespace pyx
