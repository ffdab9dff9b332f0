#pragma once

#include <cstdint>

/// The few Windows error codes that code without Windows headers has to name.
namespace pyx::status {

inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t notHandled = 1;           ///< ERROR_INVALID_FUNCTION
inline constexpr std::uint32_t notOpen = 6;              ///< ERROR_INVALID_HANDLE
inline constexpr std::uint32_t invalidData = 13;         ///< ERROR_INVALID_DATA
inline constexpr std::uint32_t insufficientBuffer = 122; ///< ERROR_INSUFFICIENT_BUFFER
inline constexpr std::uint32_t notFound = 1168;          ///< ERROR_NOT_FOUND
inline constexpr std::uint32_t internalError = 1359;     ///< ERROR_INTERNAL_ERROR
inline constexpr std::uint32_t typeMismatch = 1629;      ///< ERROR_DATATYPE_MISMATCH
inline constexpr std::uint32_t tooLong = 4336;           ///< ERROR_MESSAGE_EXCEEDS_MAX_SIZE

} // namespace pyx::status
