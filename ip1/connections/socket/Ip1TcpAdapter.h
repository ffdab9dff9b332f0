#pragma once

#include "export/common/network/Socket.h"
#include "export/common/threads/Thread.h"
#include "framework/layers/Abortable.h"
#include "framework/layers/Layers.h"

#include <atomic>

namespace pyx {

/// The bottom of the print and scan bidi stacks: one outgoing TCP connection, and a thread that passes up
/// whatever the device sends on it.
class Ip1TcpAdapter : public Adapter, public Abortable {
public:
    /// With a `lingerTime`, a close waits up to that many milliseconds for the device to close its side,
    /// and fails if the connection broke instead, or if by then the system's table does not show that the
    /// device has taken the end of the stream; with ERROR_OPERATION_ABORTED, as the write does, if it had
    /// to end a blocked write. Without one, the next byte that the device sends resets the connection, and
    /// whatever it has not read by then is lost.
    explicit Ip1TcpAdapter(const SocketAddress& device, std::uint32_t lingerTime = 0);
    ~Ip1TcpAdapter() override { stopReceiver(); }

    using Adapter::doAccept;
    /// Nothing lies below an adapter.
    void doAccept(Data&) override {}
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;
    void abortWrites() override;

    /// Whether the device answers a ping, whatever the state of the connection.
    bool verifyConnection() const;
    /// The local port of the last connection; 0 before the first.
    std::uint16_t getPort() const { return localPort_; }
    /// Its local IPv4 address in host order; all ones if it had none.
    std::uint32_t getAddress() const { return localAddress_; }

private:
    std::uint32_t receiver();
    void stopReceiver();
    std::uint32_t endSending();
    std::uint32_t linger();
    std::uint32_t orderlyEndFailure();

    const SocketAddress device_;
    const std::uint32_t lingerTime_;
    TcpSocket socket_;
    CriticalSection writeLock_; // keeps a visitor's bytes out of the middle of a packet
    std::atomic<bool> writing_ = false;
    std::atomic<bool> running_ = false;     // what is received goes up
    std::atomic<std::uint32_t> broken_ = 0; // why the stream is of no more use; 0 while it is sound
    std::atomic<std::uint16_t> localPort_ = 0;
    std::atomic<std::uint32_t> localAddress_ = INADDR_NONE;
    Worker<Ip1TcpAdapter> receiver_{*this, &Ip1TcpAdapter::receiver};
};

} // namespace pyx
