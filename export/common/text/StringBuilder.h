#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace pyx {

/// Builds a message in one expression. Null texts are skipped and numbers are written in decimal.
class StringBuilder : public std::string {
public:
    StringBuilder() = default;
    explicit StringBuilder(const char* text) { *this << text; }
    explicit StringBuilder(std::string_view text) : std::string(text) {}

    StringBuilder& operator<<(const char* text) { return text ? *this << std::string_view(text) : *this; }

    StringBuilder& operator<<(std::string_view text) {
        append(text);
        return *this;
    }

    template <std::integral Number>
    StringBuilder& operator<<(Number value) {
        return *this << std::to_string(value);
    }

    /// A character would come out as its code.
    StringBuilder& operator<<(char) = delete;

    std::string str() const { return {data(), size()}; }
};

} // namespace pyx
