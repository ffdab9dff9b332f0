#include "ip1/discovery/DeviceHandles.h"

#include "export/common/log/Log.h"
#include "export/common/settings/BasicSettings64.h"
#include "export/common/settings/Localize.h"
#include "export/common/text/Maps.h"
#include "export/common/text/Text.h"

#include <algorithm>

namespace pyx {
namespace {

/// The table of a computer on which the suite is not installed. It lasts as long as the module is
/// loaded, so that a restart of the module keeps the numbers, and it has what the table uses of a key.
class InProcessTable {
public:
    bool getValue(const std::string& name, std::uint32_t& value) const {
        return lookupMapValue(values_, toUpperCase(name), value);
    }
    void setValue(const std::string& name, std::uint32_t value) {
        setMapValue(values_, toUpperCase(name), value);
        ++writes_;
    }
    void deleteValue(const std::string& name) {
        values_.erase(toUpperCase(name));
        ++writes_;
    }
    void getValueNames(std::list<std::string>& names) const { getMapKeys(values_, names); }
    RegistryKey::Revision getRevision() const {
        return {static_cast<std::uint32_t>(values_.size()), writes_};
    }

private:
    std::map<std::string, std::uint32_t> values_; // by the name in capitals: the registry ignores case
    std::uint64_t writes_ = 0;
};

CriticalSection inProcessLock;
InProcessTable inProcessTable; // guarded by inProcessLock

bool isSuiteInstalled() {
    return BasicSettings64(Localize::getInstance().getSuiteKeyPath(), "", HKEY_LOCAL_MACHINE).exists();
}

} // namespace

std::string DeviceHandles::makeKey(const std::string& address, const std::string& macAddress,
                                   const std::string& portType) {
    return address + "_" + macAddress + "_" + portType;
}

DeviceHandles::DeviceHandles(std::uint32_t lockTimeout)
    : Mutex(false, "MV__IP1HANDLES", true),
      keyPath_(Localize::getInstance().getScopeKeyPath(Scope::shared) + "IP1\\"), lockTimeout_(lockTimeout),
      inProcess_(!isSuiteInstalled()) {}

template <class Action>
bool DeviceHandles::withTable(const std::string& key, std::uint32_t& handle, Action action) {
    std::uint32_t found = 0;
    const auto open = [&] {
        // Parts of a key come from the network, and must not make the table unreadable.
        if (key.size() > RegistryKey::maxNameLength)
            THROW_WIN32("The device key is too long", ERROR_INVALID_PARAMETER);
        if (inProcess_) {
            const ScopedLock lock(inProcessLock);
            action(inProcessTable, found);
            return;
        }
        // Whoever else holds the table may never let go of it.
        const InterProcessLock lock(*this, lockTimeout_);
        if (!lock.isHeld())
            THROW_WIN32("DeviceHandles::get() the table is held elsewhere", ERROR_TIMEOUT);
        // Opening the table would make the suite's tree anew after an uninstall.
        if (!isSuiteInstalled())
            THROW_WIN32("DeviceHandles::get() the suite is not installed", ERROR_FILE_NOT_FOUND);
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
    return withTable(key, handle, [&](auto& table, std::uint32_t& found) {
        if (!find(table, key, found))
            store(table, key, found);
    });
}

bool DeviceHandles::get(const std::string& key, const std::string& alternateKey, std::uint32_t& handle) {
    return withTable(key, handle, [&](auto& table, std::uint32_t& found) {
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
template <class Table>
bool DeviceHandles::find(const Table& table, const std::string& key, std::uint32_t& handle) {
    return table.getValue(key, handle);
}

template <class Table>
std::uint32_t DeviceHandles::nextHandleIndex(const Table& table) {
    if (!isUsageCurrent(table))
        usage_ = listUsage(table);
    std::uint32_t index = std::max(usage_->highestIndex, usage_->revision.valueCount) + 1;
    // Past the last number, the gaps are filled before any number is given out twice.
    while (usage_->taken[index % handleCount] && !usage_->taken.all())
        ++index;
    return index;
}

template <class Table>
void DeviceHandles::store(Table& table, const std::string& key, std::uint32_t& handle) {
    handle = firstHandle + nextHandleIndex(table) % handleCount;
    table.setValue(key, handle);
    usage_->add(handle);
    usage_->revision = table.getRevision();
}

template <class Table>
void DeviceHandles::move(Table& table, std::uint32_t handle, const std::string& newKey,
                         const std::string& oldKey) {
    const bool wasCurrent = isUsageCurrent(table);
    table.setValue(newKey, handle); // first, so that a failure cannot lose the number
    table.deleteValue(oldKey);
    if (wasCurrent)
        usage_->revision = table.getRevision();
}

template <class Table>
bool DeviceHandles::isUsageCurrent(const Table& table) const {
    return usage_ && usage_->revision == table.getRevision();
}

template <class Table>
DeviceHandles::Usage DeviceHandles::listUsage(const Table& table) {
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
