#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace pyx {

/// Levels are bits, so that a mask can choose any of them.
namespace level {
inline constexpr std::uint32_t error = 1;
inline constexpr std::uint32_t trace = 2;
inline constexpr std::uint32_t detail = 8;
inline constexpr std::uint32_t all = 0xFFFFFFFF;
} // namespace level

/// A source of log lines. Its name is also the registry value that holds its mask of levels.
class LoggerComponent {
public:
    LoggerComponent(const char* name, std::uint32_t defaultMask) noexcept : name_(name), mask_(defaultMask) {}

    virtual std::string getName() const { return name_; }
    virtual void setMask(std::uint32_t mask) { mask_ = mask; }
    virtual std::uint32_t getMask() const { return mask_; }
    virtual ~LoggerComponent() = default;

private:
    const char* name_;
    std::atomic<std::uint32_t> mask_;
};

/// Its mask applies to every component.
inline LoggerComponent allComponents("All", level::all);
inline LoggerComponent ip1Transport("Ip1Transport", 0);
inline LoggerComponent ip1Discovery("Ip1Discovery", 0);
inline LoggerComponent serverComponent("Server", 0);

} // namespace pyx
