#include "export/common/log/Logger.h"

#include "export/common/errors/Exception.h"
#include "export/common/settings/Settings.h"

namespace pyx {
namespace {

constexpr std::uint32_t nameWidth = 15;

std::string logFileName() {
    constexpr std::string_view unexpanded = "%ALLUSERSPROFILE%\\";
    char folder[MAX_PATH];
    const DWORD size = ExpandEnvironmentStringsA(unexpanded.data(), folder, sizeof folder);
    const bool expanded = size > 0 && size < sizeof folder && folder != unexpanded;
    return (expanded ? folder : "") + Localize::getInstance().getLocalId() + ".log";
}

} // namespace

void Logger::createInstance() {
    if (!findInstance())
        registerInstance(std::make_shared<Logger>());
}

bool Logger::shouldLog(const LoggerComponent& component, std::uint32_t level) noexcept {
    // The cached switches come first: the look at the key is a kernel call.
    bool installed = false;
    if (findIfEnabled(component, level))
        codeOf([&] { installed = Settings().isOpen(); });
    return installed;
}

Logger::Logger() : BasicLogger(logFileName(), nameWidth) {}

void Logger::readSetting(const std::string& name, std::uint32_t& value, std::uint32_t fallback) {
    value = fallback;
    // Writing a default back would create the Local key, whose absence means "log nothing".
    if (Settings settings; settings.isOpen())
        settings.getDwordWithDefault(sections::logger, name, value, fallback, Scope::local);
}

} // namespace pyx
