#pragma once

#include "export/common/network/Socket.h"

namespace pyx::test {

/// A socket on a free port of one of this computer's addresses.
struct UdpPeer : UdpSocket {
    explicit UdpPeer(const char* address) : UdpSocket(resolveSocketAddress(address, 0)) {
        bind(resolveSocketAddress(address, 0));
    }

    std::string hear() { return std::string(receiveFrom(asker).value().text()); }
    void say(const SocketAddress& to, const std::string& text) {
        Data data(text);
        sendTo(to, data);
    }

    SocketAddress asker;
};

} // namespace pyx::test
