#pragma once

#include "export/common/settings/Editions.h"
#include "export/common/threads/Singleton.h"

#include <string>

namespace pyx {

/// The running edition: made first at start-up, destroyed last, and read-only in between.
class Localize : public Singleton<Localize> {
public:
    static void createInstance(HMODULE module) { Singleton::createInstance(module); }
    /// Throws a plain text before createInstance.
    static Localize& getInstance();

    explicit Localize(HMODULE module);

    /// The module prefix, "zt__" for ZT__ip1.dll.
    std::string getLocalId() const { return prefix_; }
    std::string getVendorKeyPath() const;
    std::string getSuiteKeyPath() const;
    std::string getScopeKeyPath(Scope scope) const;

    bool isDeviceOfEdition(const std::string& deviceName) const { return editionServes(prefix_, deviceName); }

private:
    HMODULE module_;
    std::string prefix_;
};

} // namespace pyx
