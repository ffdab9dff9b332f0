#pragma once

#include "export/common/network/SocketAddress.h"

namespace pyx {

/// For a connection whose sending side has been shut down: whether the system's table shows that the peer
/// has acknowledged the end of the stream. False while the system is still trying to get it there, and
/// also when the table cannot be read or does not list the connection: then nothing shows that it arrived.
bool isKnownDelivered(std::uint16_t localPort, const SocketAddress& peer);

} // namespace pyx
