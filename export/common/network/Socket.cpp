#include "export/common/network/Socket.h"

#include <algorithm>
#include <climits>

namespace pyx {
namespace {

constexpr int receiveSize = 4096;
constexpr int largestDatagram = 8192;

/// How often close() cancels the calls under way, a millisecond apart, before it closes regardless.
constexpr int cancelAttempts = 1000;

[[noreturn]] void throwSocketError(int code) {
    throw WinSockException("Socket", code, __FILE__, __LINE__);
}

const char* charactersOf(const Data& data) {
    return data.isEmpty() ? "" : data.text().data();
}

void recordSent(Data& data, int result) {
    data.setBytesWritten(result == SOCKET_ERROR ? 0 : result);
    data.setStatus(result == SOCKET_ERROR ? WSAENOTSOCK : ERROR_SUCCESS);
}

std::optional<Data> received(const char* buffer, int result) {
    return result == SOCKET_ERROR ? std::nullopt : std::optional(Data(buffer, result));
}

} // namespace

// A call announces itself before it looks at the closed flag, and close() raises the flag before it
// looks at the count. So the handle stays ours until the last call has left, and no thread can end up
// waiting on another socket that has been given the same number.
template <class Call>
auto Socket::call(Call call) {
    using Result = decltype(call(SOCKET{}));
    constexpr auto failed = static_cast<Result>(SOCKET_ERROR);

    ++callsUnderWay_;
    const bool wasClosed = closed_;
    const Result result = wasClosed ? failed : call(handle_);
    const bool endedByClose = wasClosed || closed_; // now: once we have left, it may be open again
    --callsUnderWay_;

    if (result == failed && !endedByClose)
        throwError();
    return result;
}

Socket::~Socket() {
    Socket::close();
}

void Socket::open(std::int16_t family) {
    Socket::close();
    if (family == AF_UNSPEC)
        throwSocketError(WSAEADDRNOTAVAIL);
    const SOCKET handle = ip().socket(family, type_, protocol_);
    if (handle == INVALID_SOCKET)
        throwSocketError(ip().WSAGetLastError());
    adopt(handle, family);
}

void Socket::adopt(SOCKET handle, std::int16_t family) {
    ScopedLock lock(handleLock_);
    family_ = family;
    handle_ = handle;
    closed_ = false;
}

void Socket::close() {
    ScopedLock lock(handleLock_);
    if (closed_.exchange(true))
        return;

    // closesocket alone does not end a blocked send everywhere. One cancellation is not enough either:
    // it misses a call that is just about to block.
    if (const auto cancel = ip().CancelIoEx) {
        for (int attempt = 0; callsUnderWay_ > 0 && attempt < cancelAttempts; ++attempt) {
            cancel(reinterpret_cast<HANDLE>(handle_.load()), nullptr);
            Sleep(1);
        }
    }
    ip().closesocket(handle_.exchange(INVALID_SOCKET));
}

void Socket::throwError() {
    if (!closed_)
        throwSocketError(ip().WSAGetLastError());
}

// The system would take such an address for "disconnect", or for this computer.
void Socket::requireResolved(const SocketAddress& peer) const {
    if (!closed_ && !peer.isResolved())
        throwSocketError(WSAEADDRNOTAVAIL);
}

int Socket::connect(const SocketAddress& peer) {
    requireResolved(peer);
    return call([&](SOCKET s) { return ip().connect(s, peer.get(), peer.size()); });
}

void Socket::send(Data& data) {
    const int length = static_cast<int>(data.getLength());
    recordSent(data, call([&](SOCKET s) { return ip().send(s, charactersOf(data), length, 0); }));
}

void Socket::sendTo(const SocketAddress& peer, Data& data) {
    requireResolved(peer);
    const int length = static_cast<int>(data.getLength());
    recordSent(data, call([&](SOCKET s) {
                   return ip().sendto(s, charactersOf(data), length, 0, peer.get(), peer.size());
               }));
}

int Socket::bind(const SocketAddress& local) {
    return call([&](SOCKET s) { return ip().bind(s, local.get(), local.size()); });
}

int Socket::listen(int backlog) {
    return call([&](SOCKET s) { return ip().listen(s, backlog); });
}

int Socket::shutdown(int how) {
    return call([&](SOCKET s) { return ip().shutdown(s, how); });
}

void Socket::setNonBlocking(bool on) {
    u_long value = on;
    call([&](SOCKET s) { return ip().ioctlsocket(s, static_cast<long>(FIONBIO), &value); });
}

void Socket::setOption(int level, int option, std::uint32_t value) {
    call([&](SOCKET s) {
        return ip().setsockopt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value);
    });
}

SocketAddress Socket::getLocalEndpoint() {
    SocketAddress local;
    int size = SocketAddress::capacity;
    call([&](SOCKET s) { return ip().getsockname(s, local.get(), &size); });
    return local;
}

std::optional<Data> Socket::receiveOnce() {
    char buffer[receiveSize];
    return received(buffer, call([&](SOCKET s) { return ip().recv(s, buffer, sizeof buffer, 0); }));
}

std::optional<Data> UdpSocket::receiveFrom(SocketAddress& sender) {
    char buffer[largestDatagram];
    int size = SocketAddress::capacity;
    return received(buffer, call([&](SOCKET s) {
                        return ip().recvfrom(s, buffer, sizeof buffer, 0, sender.get(), &size);
                    }));
}

int TcpSocket::connect(const SocketAddress& peer) {
    open(peer.getFamily());
    return Socket::connect(peer);
}

std::optional<Data> TcpSocket::receive() {
    std::optional<Data> data = receiveOnce();
    if (data && data->isEmpty())
        data.reset();
    return data;
}

void TcpSocket::sendAll(Data& data) {
    data.setBytesWritten(0);
    for (std::string_view rest = data.text(); !rest.empty();) {
        const int length = static_cast<int>(std::min<std::size_t>(rest.size(), INT_MAX));
        const int taken = call([&](SOCKET s) { return ip().send(s, rest.data(), length, 0); });
        if (taken == SOCKET_ERROR)
            return data.setStatus(WSAENOTSOCK);
        if (taken == 0)
            throwSocketError(WSAENOBUFS); // a blocking socket has no reason to; asking again would spin
        rest.remove_prefix(taken);
        data.setBytesWritten(data.getBytesWritten() + taken);
    }
    data.setStatus(ERROR_SUCCESS);
}

bool TcpSocket::isFull() {
    const int ready = call([](SOCKET s) {
        fd_set sockets{1, {s}};
        timeval noWait{};
        return ip().select(0, nullptr, &sockets, nullptr, &noWait);
    });
    return ready == 0;
}

bool TcpSocket::accept(SocketAddress& peer, TcpSocket& client) {
    client.close();
    int size = SocketAddress::capacity;
    const SOCKET accepted = call([&](SOCKET s) { return ip().accept(s, peer.get(), &size); });
    if (accepted == INVALID_SOCKET)
        return false;
    client.adopt(accepted, getFamily());
    return true;
}

} // namespace pyx
