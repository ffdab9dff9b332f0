#pragma once

#include "export/common/log/BasicLogger.h"

namespace pyx {

/// The module's logger: its switches are registry values, its file lies in the all-users folder.
class Logger : public BasicLogger {
public:
    static void createInstance();
    static void destroyInstance() { unregisterInstance(); }

    /// False too while there is no logger, or the module has no Local key.
    static bool shouldLog(const LoggerComponent& component, std::uint32_t level) noexcept;

    Logger();

    void readSetting(const std::string& name, std::uint32_t& value, std::uint32_t fallback) override;
};

} // namespace pyx
