#pragma once

#include "export/common/errors/Exception.h"
#include "export/common/log/Logger.h"
#include "export/common/text/StringBuilder.h"

#include <concepts>
#include <functional>

// All that a call site needs:
//
//     LOG_DETAIL(ip1Transport, "Bound to port " << port_);
//
//     LOG_SCOPE(trace, ip1Transport, "Ip1TcpAdapter::doOpen()");
//     LOG_IN_SCOPE(trace, " port=" << port_);
//     return trace.setResult(status);
//
// Each tests the level before it builds any text, never throws, and is safe without a logger.

namespace pyx {

template <std::invocable<StringBuilder&> Compose>
void logLine(const LoggerComponent& component, std::uint32_t level, Compose compose) noexcept {
    if (!Logger::shouldLog(component, level))
        return;
    codeOf([&] {
        StringBuilder line;
        compose(line);
        BasicLogger::getInstance()->write(component, level, line);
    });
}

/// Traces a function: "+name" on entry, "-name rc=result" on exit, and the thread's lines in between
/// one step further in.
class LogScope {
public:
    template <std::invocable<StringBuilder&> Compose>
    LogScope(const LoggerComponent& component, Compose composeName,
             std::uint32_t level = level::trace) noexcept
        : logger_(BasicLogger::findIfEnabled(component, level)), component_(component), level_(level) {
        traced_ = logger_ != nullptr;
        // Details written within the scope carry its name, also where the trace itself is off.
        if (!traced_)
            logger_ = BasicLogger::findIfEnabled(component, level::detail);
        const auto begin = [&] {
            if (!logger_) {
                // Kept: details may be switched on while the scope lasts, and some last a thread's life.
                nameLater_ = std::move(composeName);
                return;
            }
            composeName(name_);
            if (traced_)
                enter();
        };
        if (codeOf(begin) != 0) {
            logger_.reset();
            traced_ = false;
            nameLater_ = nullptr;
        }
    }
    LogScope(const LogScope&) = delete;
    ~LogScope() {
        if (traced_)
            codeOf([this] { leave(); });
    }

    /// Hands the result back, for the traced function to return.
    std::uint32_t setResult(std::uint32_t result) noexcept;
    void setResult(std::string_view result) noexcept;

    /// Writes the name followed by the text, if the component's details are on.
    template <std::invocable<StringBuilder&> Compose>
    void write(Compose compose) noexcept {
        if (!logger_ && !nameLater_)
            return;
        codeOf([&] {
            if (!logger_ && !takeLoggerForDetails())
                return;
            if (!logger_->isEnabled(component_, level::detail))
                return;
            StringBuilder line = name_;
            compose(line);
            logger_->write(component_, level_, line);
        });
    }

private:
    void enter();
    void leave();
    /// For a scope that began with the details off: the logger, if they are on now, and the name.
    bool takeLoggerForDetails();

    std::shared_ptr<BasicLogger> logger_; // null while neither the trace nor the details are on
    bool traced_ = false;                 // whether "+name" was written, and "-name" is due
    const LoggerComponent& component_;
    std::uint32_t level_;
    StringBuilder name_;
    std::function<void(StringBuilder&)> nameLater_; // until the name is built, if it was not at the start
    std::string result_;
};

} // namespace pyx

// NOLINTBEGIN(bugprone-macro-parentheses): `text` is a chain of <<, and `scope` a name.
#define LOG_TEXT(text) [&](::pyx::StringBuilder& pyxLogText) { pyxLogText << text; }
#define LOG_ERROR(component, text) ::pyx::logLine(component, ::pyx::level::error, LOG_TEXT(text))
#define LOG_DETAIL(component, text) ::pyx::logLine(component, ::pyx::level::detail, LOG_TEXT(text))
#define LOG_SCOPE(scope, component, name) ::pyx::LogScope scope(component, LOG_TEXT(name))
#define LOG_IN_SCOPE(scope, text) scope.write(LOG_TEXT(text))
// NOLINTEND(bugprone-macro-parentheses)
