#pragma once

#include "export/common/network/SocketAddress.h"

namespace pyx {

/// For a connection whose sending side has been shut down: whether the system is still trying to get the
/// end of the stream to the peer. False once the peer has acknowledged it, and if the system will not tell.
bool isStillDelivering(std::uint16_t localPort, const SocketAddress& peer);

} // namespace pyx
