#pragma once

#include "export/common/network/Socket.h"

namespace pyx {

/// What the layers above a TCP adapter read as "the connection is lost".
inline constexpr std::uint32_t connectionLost = ERROR_PRINT_CANCELLED;

/// connectionLost for a reset or an abort; any other code as it is.
std::uint32_t toStreamStatus(std::uint32_t socketError);

/// Gives the Data the stream status of a failure, and logs the code behind it if that is a lost connection.
void setStreamFailure(Data& data, std::uint32_t socketError);

/// Sends the unread bytes until all are taken or an error comes, and leaves the read position alone.
/// Never throws: the outcome is the Data's count and its status, which is also the result. A closed
/// socket gives ERROR_INVALID_HANDLE.
std::uint32_t writeToStream(TcpSocket& socket, Data& data);

} // namespace pyx
