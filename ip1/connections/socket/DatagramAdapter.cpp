#include "ip1/connections/socket/DatagramAdapter.h"

#include "export/common/log/Log.h"

namespace pyx {
namespace {

/// A datagram too large for the buffer, or Windows' report of an ICMP message about an earlier send:
/// port unreachable, time to live expired.
bool losesOneDatagramOnly(std::uint32_t error) {
    return error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAENETRESET;
}

} // namespace

void DatagramAdapter::openSocket(std::int16_t family, bool allowBroadcast) {
    socket_.open(family);
    socket_.setBroadcast(allowBroadcast);
    socket_.bind(SocketAddress(family, 0));
}

void DatagramAdapter::makeRoomForBursts() {
    constexpr std::uint32_t thousandsOfDatagrams = 4 * 1024 * 1024;
    // A system that grants less, or nothing, still serves a small network.
    codeOf([this] { socket_.setOption(SOL_SOCKET, SO_RCVBUF, thousandsOfDatagrams); });
}

void DatagramAdapter::setUpOrThrow(const LoggerComponent& component, const char* logText,
                                   const std::function<void()>& setUp) {
    try {
        setUp();
    } catch (const WinSockException& failure) {
        socket_.close();
        LOG_ERROR(component, logText << failure.getCode());
        throw Win32Exception("Socket failure", failure.getCode(), "", 0);
    }
}

void DatagramAdapter::startReceiver() {
    running_ = true;
    receiver_.start();
}

void DatagramAdapter::closeSocket() {
    running_ = false;
    socket_.close();
}

void DatagramAdapter::stopReceiver() {
    closeSocket();
    receiver_.join();
}

std::uint32_t DatagramAdapter::receiveDatagrams(const Handler& handler) {
    const std::uint32_t result = codeOf([&] {
        while (running_) {
            SocketAddress sender;
            std::optional<Data> datagram;
            try {
                datagram = socket_.receiveFrom(sender);
            } catch (const WinSockException& failure) {
                if (!losesOneDatagramOnly(failure.getCode()))
                    throw;
            }
            if (datagram && running_)
                handler(*datagram, sender);
        }
    });
    running_ = false;
    return result;
}

std::uint32_t DatagramAdapter::sendDatagram(const SocketAddress& to, Data& data) {
    if (const std::uint32_t failure = codeOf([&] { socket_.sendTo(to, data); }))
        data.setStatus(failure);
    return data.getStatus();
}

SocketAddress DeviceEndpoint::get() const {
    SocketAddress address = address_;
    address.setPort(port_);
    return address;
}

bool DeviceEndpoint::follow(const SocketAddress& sender) {
    if (!address_.isSameHost(sender))
        return false;
    port_ = sender.getPort();
    return true;
}

} // namespace pyx
