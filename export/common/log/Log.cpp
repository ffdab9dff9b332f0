#include "export/common/log/Log.h"

namespace pyx {

void LogScope::enter() {
    logger_->writeLine(component_, level_, "+" + name_);
    logger_->indent(+1);
}

void LogScope::leave() {
    logger_->indent(-1);
    logger_->writeLine(component_, level_, "-" + name_ + (result_.empty() ? "" : " rc=" + result_));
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
