/*
 * Holds one IPv4 socket from construction, where it connects or listens, until the destructor
 * closes it. Both factories go through the template constructor and differ in the attach call they
 * pass. Failures of connecting, sending and receiving reach check() and are thrown. Winsock must
 * be started before the first socket is made.
 */
#pragma once

#include "export/common/system/Win32.h"

#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

namespace pyx::bench {

/// An IPv4 socket with nothing around it: what the module is measured against.
class BareSocket {
public:
    static BareSocket connectedTo(int type, const std::string& address, std::uint16_t port) {
        return {type, address, port, ::connect};
    }

    // Port 0 lets the system choose a free port, which port() then reads back.
    static BareSocket listeningOn(const std::string& address) {
        return {SOCK_STREAM, address, 0, [](SOCKET socket, const sockaddr* local, int size) {
                    return ::bind(socket, local, size) || ::listen(socket, 1);
                }};
    }

    // One object owns the handle. Deleting the copy leaves no move either, so the factories build
    // their result in place.
    BareSocket(const BareSocket&) = delete;
    ~BareSocket() { closesocket(socket_); }

    BareSocket accept() const { return BareSocket(::accept(socket_, nullptr, nullptr)); }
    void send(std::string_view bytes) const {
        check(::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0));
    }
    std::size_t receive(char* buffer, int size) const { return check(::recv(socket_, buffer, size, 0)); }

    /// Ends the stream, and waits until the peer has read it all and ended its own.
    void finish() const {
        check(shutdown(socket_, SD_SEND));
        for (char ignored; receive(&ignored, 1) > 0;) {
        }
    }

    std::uint16_t port() const {
        sockaddr_in local{};
        int size = sizeof local;
        check(getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size));
        return ntohs(local.sin_port);
    }

private:
    // An invalid handle from socket() or ::accept makes setsockopt fail, so it throws here. The
    // limit turns a peer's silence into an error after 30 s.
    explicit BareSocket(SOCKET socket) : socket_(socket) {
        const DWORD patience = 30'000;
        check(setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience),
                         sizeof patience));
    }

    template <class Attach>
    BareSocket(int type, const std::string& address, std::uint16_t port, Attach attach)
        : BareSocket(socket(AF_INET, type, 0)) {
        sockaddr_in endpoint{AF_INET, htons(port), {}, {}};
        endpoint.sin_addr.s_addr = inet_addr(address.c_str());
        // The delegated constructor has finished by now, so a throw from here still runs the
        // destructor and closes the socket.
        check(attach(socket_, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0
                  ? 0
                  : SOCKET_ERROR);
    }

    static int check(int result) {
        if (result == SOCKET_ERROR)
            throw std::runtime_error("socket error " + std::to_string(WSAGetLastError()));
        return result;
    }

    SOCKET socket_;
};

} // namespace pyx::bench
