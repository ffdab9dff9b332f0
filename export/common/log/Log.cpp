#include "export/common/log/Log.h"

#include <utility>

namespace pyx {

void LogScope::enter() {
    logger_->writeLine(component_, level_, "+" + name_);
    logger_->indent(+1);
}

void LogScope::leave() {
    logger_->indent(-1);
    logger_->writeLine(component_, level_, "-" + name_ + (result_.empty() ? "" : " rc=" + result_));
}

bool LogScope::takeLoggerForDetails() {
    auto logger = BasicLogger::findIfEnabled(component_, level::detail);
    if (!logger)
        return false;
    const auto composeName = std::exchange(nameLater_, nullptr); // a name that fails is not tried again
    composeName(name_);
    logger_ = std::move(logger);
    return true;
}

std::uint32_t LogScope::setResult(std::uint32_t result) noexcept {
    if (logger_)
        codeOf([&] { result_ = std::to_string(static_cast<std::int32_t>(result)); });
    return result;
}

void LogScope::setResult(std::string_view result) noexcept {
    if (logger_)
        codeOf([&] { result_ = result; });
}

} // namespace pyx
