#pragma once

#include "export/common/threads/Singleton.h"

#include <map>
#include <string>

namespace pyx {

/// Remembers the host names that users typed, so that a device can be reported under its user's name for it.
class NameCache : public Singleton<NameCache> {
public:
    /// The numeric text of the name's first address, looked up anew each time; empty if it has none.
    std::string resolve(const std::string& text);
    /// The name that last resolved to the address.
    bool findName(const std::string& address, std::string& name);

private:
    CriticalSection lock_;
    std::map<std::string, std::string> nameByAddress_; // guarded by lock_
};

} // namespace pyx
