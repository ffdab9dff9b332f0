#pragma once

#include "export/common/system/Owned.h"
#include "export/common/threads/KernelObjects.h"

#include <string>
#include <vector>

namespace pyx {

/// Tells, with one kernel call, whether a key below HKEY_LOCAL_MACHINE may have changed since this object
/// was made. The key need not exist: its coming and going are changes too. Make the watch, then read.
class RegistryWatch {
public:
    explicit RegistryWatch(const std::string& path);

    /// False alarms are possible, as when the thread that made the watch has ended. Missed changes are not.
    bool hasChanged() { return !armed_ || changed_.wait(0); }

private:
    bool arm(const std::string& path);

    Event changed_{Event::manualReset};
    std::vector<OwnedKey> watched_;
    bool armed_;
};

} // namespace pyx
