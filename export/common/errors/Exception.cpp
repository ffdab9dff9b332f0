/*
 * Implements how exceptions describe themselves and how they become error codes. The error texts
 * join a code with the system's message for it, while codeOfCurrentException() reduces whatever
 * was thrown to a number that can leave the module.
 */
#include "export/common/errors/Exception.h"

#include "export/common/system/Win32.h"

#include <new>

namespace pyx {
namespace {

// Codes with the top bit set come out negative: 0x80004005 gives -2147467259.
std::string asSigned(std::uint32_t code) {
    return std::to_string(static_cast<std::int32_t>(code));
}

} // namespace

Exception::Exception(std::string message, std::uint32_t code, std::string file, std::uint32_t line)
    : message_(std::move(message)), code_(code), file_(std::move(file)), line_(line) {}

std::string Exception::getErrorText() const {
    return code_ == 0 ? "" : asSigned(code_);
}

std::string Win32Exception::getErrorText() const {
    return getCode() == 0 ? "" : "Win32(" + asSigned(getCode()) + ") " + getSystemMessage(getCode());
}

std::string WinSockException::getErrorText() const {
    return "WINSOCK(" + std::to_string(getCode()) + ") " + getSystemMessage(getCode());
}

std::string getSystemMessage(std::uint32_t code) {
    char buffer[256]{};
    // Inserts are ignored because no arguments are passed to fill placeholders such as %1.
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr)) {
        return "Error getting message:" + asSigned(GetLastError());
    }
    std::string message = buffer;
    std::erase_if(message, [](char c) { return c == '\r' || c == '\n'; });
    return message;
}

std::uint32_t codeOfCurrentException() noexcept {
    try {
        // Rethrows the exception being handled to sort it by type. With none in flight, this would
        // end the program.
        throw;
    } catch (const Exception& failure) {
        // Some failures have no system code, and 0 would pass for success.
        return failure.getCode() != 0 ? failure.getCode() : ERROR_INTERNAL_ERROR;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_INTERNAL_ERROR;
    }
}

} // namespace pyx
