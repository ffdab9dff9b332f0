#include "export/common/settings/RegistryWatch.h"

namespace pyx {

RegistryWatch::RegistryWatch(const std::string& path) : armed_(arm(path)) {}

// Each key on the way is watched before the next is tried, so none can appear or vanish unseen.
bool RegistryWatch::arm(const std::string& path) {
    for (std::size_t end = 0; end != std::string::npos;) {
        end = path.find('\\', end + 1);
        const DWORD changes = end == std::string::npos ? REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;

        OwnedKey key;
        if (const LSTATUS result =
                RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.substr(0, end).c_str(), 0, KEY_NOTIFY, Out(key)))
            return result == ERROR_FILE_NOT_FOUND && !watched_.empty();
        if (RegNotifyChangeKeyValue(key.get(), FALSE, changes, changed_.getHandle(), TRUE) != ERROR_SUCCESS)
            return false;
        watched_.push_back(std::move(key));
    }
    return true;
}

} // namespace pyx
