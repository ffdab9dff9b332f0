#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace pyx {

/// Root of the module's exceptions. Deliberately no std::exception: none of them is meant for a host.
class Exception {
public:
    Exception(std::string message, std::uint32_t code, std::string file, std::uint32_t line);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;

    virtual std::string getErrorText() const;
    virtual std::uint32_t getCode() const { return code_; }
    virtual std::string getMessage() const { return message_; }

    const std::string& getFile() const { return file_; }
    std::uint32_t getLine() const { return line_; }

private:
    std::string message_;
    std::uint32_t code_;
    std::string file_;
    std::uint32_t line_;
};

class Win32Exception : public Exception {
public:
    using Exception::Exception;
    std::string getErrorText() const override;
};

class WinSockException : public Exception {
public:
    using Exception::Exception;
    std::string getErrorText() const override;
};

/// The system's English text for an error code, on one line.
std::string getSystemMessage(std::uint32_t code);

/// The error code, never 0, of whatever is being handled. Call it in a catch block only.
std::uint32_t codeOfCurrentException() noexcept;

/// Runs an action and gives its result, 0 if it has none, or the code of whatever it threw.
/// This is the guard at every way in from the host and around every thread body.
template <class Action>
std::uint32_t codeOf(Action&& action) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Action>>) {
            action();
            return 0;
        } else {
            return action();
        }
    } catch (...) {
        return codeOfCurrentException();
    }
}

} // namespace pyx

#define THROW_WIN32(message, code) throw ::pyx::Win32Exception((message), (code), __FILE__, __LINE__)

/// Throws the thread's last error, which it takes before building the message can disturb it.
#define THROW_LAST_ERROR(message)                         \
    do {                                                  \
        const std::uint32_t lastError = ::GetLastError(); \
        THROW_WIN32(message, lastError);                  \
    } while (false)
