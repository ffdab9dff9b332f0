#pragma once

#include "export/common/network/SocketAddress.h"
#include "export/common/text/Data.h"
#include "export/common/threads/CriticalSection.h"

#include <atomic>
#include <optional>

namespace pyx {

/// A blocking socket. Failures throw WinSockException, except once the socket is closed: closing is how
/// an owner stops the threads that wait on it, and they simply come back with nothing.
///
/// Any thread may send, receive or close at any time. Opening anew is for the owner alone.
class Socket {
public:
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket();

    virtual int connect(const SocketAddress& peer);
    /// One send of the unread bytes. The Data gets the count taken and status 0, or, on a closed
    /// socket, the count 0 and WSAENOTSOCK.
    virtual void send(Data& data);
    virtual void sendTo(const SocketAddress& peer, Data& data);
    virtual int bind(const SocketAddress& local);
    virtual int listen(int backlog);
    virtual void setNonBlocking(bool on);
    virtual void setBroadcast(bool on) { setOption(SOL_SOCKET, SO_BROADCAST, on); }
    /// Ends every call that is blocked on the socket.
    virtual void close();
    /// Up to 4096 bytes; nothing once the socket is closed or a stream has ended.
    virtual std::optional<Data> receive() = 0;
    virtual std::optional<Data> receiveFrom(SocketAddress& /*sender*/) { return std::nullopt; }
    /// Throws the last Winsock error, unless the socket is closed.
    virtual void throwError();
    virtual SOCKET getHandle() const { return handle_; }
    virtual std::uint16_t getLocalPort() { return getLocalEndpoint().getPort(); }
    virtual void getLocalAddress(std::string& text) { text = getLocalAddress(); }
    virtual std::uint32_t getLocalIpv4() { return 0; }
    virtual int shutdown(int how);
    virtual void setSendTimeout(std::uint32_t timeout) { setOption(SOL_SOCKET, SO_SNDTIMEO, timeout); }
    virtual std::int16_t getFamily() const { return family_; }

    std::string getLocalAddress() { return getLocalEndpoint().toString(); }
    SocketAddress getLocalEndpoint();
    void setOption(int level, int option, std::uint32_t value);
    bool isClosed() const { return closed_; }

    /// Closes the socket and makes a new one. Throws for the family of an unresolved address.
    void open(std::int16_t family);

protected:
    /// Starts out closed.
    Socket(int type, int protocol) : type_(type), protocol_(protocol) {}

    /// Makes one Winsock call on the handle. Gives its result, or SOCKET_ERROR on a closed socket.
    template <class Call>
    auto call(Call call);
    /// Nothing if the socket is closed.
    std::optional<Data> receiveOnce();
    void adopt(SOCKET handle, std::int16_t family);

private:
    void requireResolved(const SocketAddress& peer) const;

    const int type_;
    const int protocol_;
    std::atomic<std::int16_t> family_ = AF_UNSPEC;
    std::atomic<SOCKET> handle_ = INVALID_SOCKET;
    std::atomic<bool> closed_ = true;
    std::atomic<int> callsUnderWay_ = 0;
    CriticalSection handleLock_; // held while the handle is given back or replaced
};

class UdpSocket : public Socket {
public:
    /// Closed, until open().
    UdpSocket() : Socket(SOCK_DGRAM, IPPROTO_UDP) {}
    /// Of the address's family; neither bound nor connected.
    explicit UdpSocket(const SocketAddress& address) : UdpSocket() { open(address.getFamily()); }

    std::optional<Data> receive() override { return receiveOnce(); }
    /// One datagram of up to 8192 bytes; a longer one throws WSAEMSGSIZE.
    std::optional<Data> receiveFrom(SocketAddress& sender) override;
    std::uint32_t getLocalIpv4() override { return getLocalEndpoint().getIpv4Address(); }
};

class TcpSocket : public Socket {
public:
    explicit TcpSocket(const SocketAddress& address = {}) : Socket(SOCK_STREAM, IPPROTO_TCP) {
        open(address.getFamily());
    }

    /// Connects a new socket of the peer's family in place of the present one.
    int connect(const SocketAddress& peer) override;
    std::optional<Data> receive() override;
    /// Like send, but goes on until all is taken. The Data's count is true even when this throws.
    void sendAll(Data& data);
    /// Whether a send would have to wait for room.
    bool isFull();

    /// Waits for a client and puts its connection into `client`; false if this socket was closed.
    bool accept(SocketAddress& peer, TcpSocket& client);
};

} // namespace pyx
