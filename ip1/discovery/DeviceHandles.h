#pragma once

#include "export/common/settings/RegistryKey.h"
#include "export/common/threads/KernelObjects.h"
#include "export/common/threads/Singleton.h"

#include <bitset>
#include <map>
#include <optional>

namespace pyx {

/// Gives every port of every device a number that stays the same across runs, processes and restarts.
/// The table lies in the registry, one value for each port, and this mutex guards it among processes.
/// Within a process only the refine thread uses it.
///
/// Where the suite is not installed when the table is made, it lives in the process instead, and
/// nothing is written: numbers then stay the same only for as long as the module is loaded.
class DeviceHandles : public Mutex, public Singleton<DeviceHandles> {
public:
    /// Stands in the key of an address that a user entered without its MAC address.
    static constexpr char unknownMacAddress[] = "FFFFFFFFFFFF";
    /// How long a look-up waits for other processes to let go of the table, in milliseconds. After a
    /// look-up that waited in vain, the next ones wait only a tenth of that for ten times as long, unless one
    /// has the table.
    static constexpr std::uint32_t defaultLockTimeout = 1000;

    static std::string makeKey(const std::string& address, const std::string& macAddress,
                               const std::string& portType);

    explicit DeviceHandles(std::uint32_t lockTimeout = defaultLockTimeout);

    /// The key's number, which is new if the table lacks the key. False, logged, and 0 if the table
    /// failed, or was held by others for too long, or could not keep a new number.
    bool get(const std::string& key, std::uint32_t& handle);
    /// The same, but a missing key first inherits the number of an entry made for the bare address.
    bool get(const std::string& key, const std::string& alternateKey, std::uint32_t& handle);

    /// Whether this process has taken the number over from an alternate key.
    bool isUnverified(std::uint32_t handle) const;

private:
    static constexpr std::uint32_t firstHandle = 0x6000;
    static constexpr std::uint32_t handleCount = 0x800;

    /// The numbers that the table held at one revision. It is listed again only if another has written to it.
    struct Usage {
        RegistryKey::Revision revision;
        std::bitset<handleCount> taken;
        std::uint32_t highestIndex = 0;

        void add(std::uint32_t handle);
    };

    /// Runs `action(table, handle)` on the table, under the lock; `handle` is 0 unless all went well.
    template <class Action>
    bool withTable(const std::string& key, std::uint32_t& handle, Action action);
    template <class Table>
    static bool find(const Table& table, const std::string& key, std::uint32_t& handle);
    template <class Table>
    std::uint32_t nextHandleIndex(const Table& table);
    template <class Table>
    void store(Table& table, const std::string& key, std::uint32_t& handle);
    template <class Table>
    void move(Table& table, std::uint32_t handle, const std::string& newKey, const std::string& oldKey);
    void setUnverified(std::uint32_t handle, bool flag);

    template <class Table>
    bool isUsageCurrent(const Table& table) const;
    template <class Table>
    static Usage listUsage(const Table& table);

    const std::string keyPath_;
    const std::uint32_t lockTimeout_;
    const bool inProcess_; // whether the suite was missing when the table was made
    std::map<std::uint32_t, bool> unverified_;
    std::optional<Usage> usage_;
};

} // namespace pyx
