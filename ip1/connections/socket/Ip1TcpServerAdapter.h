#pragma once

#include "export/common/network/Socket.h"
#include "export/common/threads/Thread.h"
#include "framework/layers/Layers.h"

#include <atomic>
#include <memory>

namespace pyx {

class LogScope;

/// The bottom of a scan-data connection, where it is the device that connects. It serves the device's
/// connections one at a time, and turns everybody else away. After each open the host says where to
/// listen: setLocalAddress, then startThread. A layer above that is a StreamConsumer hears where each
/// connection's bytes end.
class Ip1TcpServerAdapter : public Adapter {
public:
    /// Port 0 leaves the choice to the system.
    Ip1TcpServerAdapter(const SocketAddress& device, std::uint16_t port)
        : device_(device), wantedPort_(port), port_(port), listener_(device) {}
    ~Ip1TcpServerAdapter() override;

    using Adapter::doAccept;
    /// Nothing lies below an adapter.
    void doAccept(Data&) override {}
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    /// Listens on an IPv4 address, or with 0 on all. Once it has succeeded, further calls change nothing.
    /// Throws if the adapter is not open or the address cannot be had.
    void setLocalAddress(std::uint32_t address);
    /// Begins to accept connections, if there is an address and it has not begun already.
    void startThread();

    /// Where it listens, or last listened.
    std::uint32_t getLocalAddress() const { return localAddress_; }
    std::uint16_t getPort() const { return port_; }

    bool isReady() const { return state_ == State::listening; }
    bool isClientConnected() const { return state_ == State::serving; }

private:
    enum class State { idle, listening, serving };

    std::uint32_t receiver();
    void acceptOne(LogScope& trace);
    void serve(const std::shared_ptr<TcpSocket>& client);
    /// False if the adapter has been closed in the meantime.
    bool setClient(const std::shared_ptr<TcpSocket>& client);
    std::shared_ptr<TcpSocket> getClient();

    const SocketAddress device_;
    const std::uint16_t wantedPort_;
    std::atomic<std::uint16_t> port_;
    std::atomic<std::uint32_t> localAddress_ = 0;
    std::atomic<State> state_ = State::idle;
    TcpSocket listener_;

    CriticalSection lock_;
    std::atomic<bool> running_ = false; // written under lock_
    bool addressSet_ = false;           // guarded by lock_
    // Guarded by lock_. Each connection has a socket of its own, which stands here only once it is known
    // to be the device's: so no write, however late, can reach a stranger.
    std::shared_ptr<TcpSocket> client_;
    Worker<Ip1TcpServerAdapter> receiver_{*this, &Ip1TcpServerAdapter::receiver};
};

} // namespace pyx
