#include "ip1/discovery/DeviceHandles.h"

#include "export/common/log/Log.h"
#include "export/common/settings/Localize.h"
#include "export/common/text/Maps.h"

#include <algorithm>

namespace pyx {

std::string DeviceHandles::makeKey(const std::string& address, const std::string& macAddress,
                                   const std::string& portType) {
    return address + "_" + macAddress + "_" + portType;
}

DeviceHandles::DeviceHandles(std::uint32_t lockTimeout)
    : Mutex(false, "MV__IP1HANDLES", true),
      keyPath_(Localize::getInstance().getScopeKeyPath(Scope::shared) + "IP1\\"), lockTimeout_(lockTimeout) {}

template <class Action>
bool DeviceHandles::withTable(const std::string& key, std::uint32_t& handle, Action action) {
    std::uint32_t found = 0;
    const auto open = [&] {
        // Parts of a key come from the network, and must not make the table unreadable.
        if (key.size() > RegistryKey::maxNameLength)
            THROW_WIN32("The device key is too long", ERROR_INVALID_PARAMETER);
        // Whoever else holds the table may never let go of it.
        const InterProcessLock lock(*this, lockTimeout_);
        if (!lock.isHeld())
            THROW_WIN32("DeviceHandles::get() the table is held elsewhere", ERROR_TIMEOUT);
        RegistryKey table(keyPath_, true, HKEY_LOCAL_MACHINE, RegistryKey::writeAccess);
        action(table, found);
    };
    const bool succeeded =
        codeOf([&] {
            try {
                open();
            } catch (const Exception& failure) {
                LOG_ERROR(ip1Transport, "Exception in DeviceHandles::get() context=" << failure.getMessage());
                throw;
            }
        }) == ERROR_SUCCESS;
    // A number that the table does not hold could be given to another device later.
    handle = succeeded ? found : 0;
    return succeeded;
}

bool DeviceHandles::get(const std::string& key, std::uint32_t& handle) {
    return withTable(key, handle, [&](RegistryKey& table, std::uint32_t& found) {
        if (!find(table, key, found))
            store(table, key, found);
    });
}

bool DeviceHandles::get(const std::string& key, const std::string& alternateKey, std::uint32_t& handle) {
    return withTable(key, handle, [&](RegistryKey& table, std::uint32_t& found) {
        if (find(table, key, found))
            return;
        // Earlier versions filed every entered address as an internal port.
        const std::string olderKey =
            makeKey(alternateKey.substr(0, alternateKey.find('_')), unknownMacAddress, "Internal");
        if (find(table, alternateKey, found)) {
            move(table, found, key, alternateKey);
            setUnverified(found, true);
        } else if (find(table, olderKey, found)) {
            move(table, found, key, olderKey);
        } else {
            store(table, key, found);
        }
    });
}

bool DeviceHandles::isUnverified(std::uint32_t handle) const {
    bool flag = false;
    lookupMapValue(unverified_, handle, flag);
    return flag;
}

void DeviceHandles::setUnverified(std::uint32_t handle, bool flag) {
    setMapValue(unverified_, handle, flag);
}

// The registry itself ignores the case of names.
bool DeviceHandles::find(const RegistryKey& table, const std::string& key, std::uint32_t& handle) {
    return table.getValue(key, handle);
}

std::uint32_t DeviceHandles::nextHandleIndex(const RegistryKey& table) {
    if (!isUsageCurrent(table))
        usage_ = listUsage(table);
    std::uint32_t index = std::max(usage_->highestIndex, usage_->revision.valueCount) + 1;
    // Past the last number, the gaps are filled before any number is given out twice.
    while (usage_->taken[index % handleCount] && !usage_->taken.all())
        ++index;
    return index;
}

void DeviceHandles::store(RegistryKey& table, const std::string& key, std::uint32_t& handle) {
    handle = firstHandle + nextHandleIndex(table) % handleCount;
    table.setValue(key, handle);
    usage_->add(handle);
    usage_->revision = table.getRevision();
}

void DeviceHandles::move(RegistryKey& table, std::uint32_t handle, const std::string& newKey,
                         const std::string& oldKey) {
    const bool wasCurrent = isUsageCurrent(table);
    table.setValue(newKey, handle); // first, so that a failure cannot lose the number
    table.deleteValue(oldKey);
    if (wasCurrent)
        usage_->revision = table.getRevision();
}

bool DeviceHandles::isUsageCurrent(const RegistryKey& table) const {
    return usage_ && usage_->revision == table.getRevision();
}

DeviceHandles::Usage DeviceHandles::listUsage(const RegistryKey& table) {
    Usage usage;
    usage.revision = table.getRevision();
    std::list<std::string> keys;
    table.getValueNames(keys);
    for (const std::string& key : keys) {
        std::uint32_t handle = 0;
        codeOf([&] { find(table, key, handle); }); // a value of another type holds no number
        usage.add(handle);
    }
    return usage;
}

void DeviceHandles::Usage::add(std::uint32_t handle) {
    const std::uint32_t index = handle - firstHandle;
    if (index >= handleCount)
        return;
    taken.set(index);
    highestIndex = std::max(highestIndex, index);
}

} // namespace pyx
