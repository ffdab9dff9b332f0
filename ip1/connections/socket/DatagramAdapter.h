#pragma once

#include "export/common/log/LoggerComponent.h"
#include "export/common/network/Socket.h"
#include "export/common/threads/Thread.h"
#include "framework/layers/Layers.h"

#include <atomic>
#include <functional>

namespace pyx {

/// What all UDP adapters are: one socket on a port of the system's choice, and a thread that receives
/// on it. It can be opened again after a close.
///
/// The thread runs the subclass's code, so the subclass's destructor must call stopReceiver.
class DatagramAdapter : public Adapter {
public:
    using Adapter::doAccept;
    /// Nothing lies below an adapter.
    void doAccept(Data&) override {}

protected:
    using Handler = std::function<void(Data& datagram, const SocketAddress& sender)>;

    /// The thread's body: the subclass's trace around receiveDatagrams.
    virtual std::uint32_t receiver() = 0;

    /// Makes the socket, and binds it to every local address of the family.
    void openSocket(std::int16_t family, bool allowBroadcast = true);
    /// For a socket that asks a whole network at once: the answers may come faster than they are read.
    void makeRoomForBursts();

    /// Runs the socket's set-up. If Winsock fails it, logs the text followed by the code as an error, and
    /// throws Win32Exception "Socket failure".
    void setUpOrThrow(const LoggerComponent& component, const char* logText,
                      const std::function<void()>& setUp);

    void startReceiver();
    /// Closes the socket, which ends the receiver. Nothing received from now on is handed over.
    void closeSocket();
    /// Closes the socket and joins the receiver. Harmless when there is none.
    void stopReceiver();
    bool isRunning() const { return running_; }

    /// Hands each datagram to the handler until the socket is closed (result 0) or something throws (its
    /// code). Errors that any stranger on the network can cause only lose the datagram concerned.
    std::uint32_t receiveDatagrams(const Handler& handler);

    /// Never throws: the outcome is the Data's status, which is also the result.
    std::uint32_t sendDatagram(const SocketAddress& to, Data& data);

    UdpSocket socket_;

private:
    std::atomic<bool> running_ = false;
    Worker<DatagramAdapter> receiver_{*this, &DatagramAdapter::receiver};
};

/// Where a device is to be reached: at its own address always, and at the port it last answered from.
class DeviceEndpoint {
public:
    explicit DeviceEndpoint(const SocketAddress& address) : address_(address), port_(address.getPort()) {}

    SocketAddress get() const;
    /// True if the sender is the device, whose port is then the one to write to.
    bool follow(const SocketAddress& sender);

private:
    const SocketAddress address_;
    std::atomic<std::uint16_t> port_;
};

} // namespace pyx
