#include "ip1/connections/socket/Ip1TcpAdapter.h"

#include "export/common/log/Log.h"
#include "export/common/network/Ping.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/socket/StreamWrite.h"

namespace pyx {
namespace {

constexpr std::uint32_t roundTripAllowance = 250;

} // namespace

Ip1TcpAdapter::Ip1TcpAdapter(const SocketAddress& device, std::uint32_t lingerTime)
    : device_(device), lingerTime_(lingerTime) {
    socket_.close(); // each open makes its own
}

void Ip1TcpAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1TcpAdapter, *this);
}

void Ip1TcpAdapter::doWrite(Data& data) {
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpAdapter::doWrite()");
    LOG_IN_SCOPE(trace, " dataSize=" << data.getLength());

    ScopedLock lock(writeLock_);
    data.setBytesWritten(0);
    if (!broken_ && writeToStream(socket_, data) == ERROR_SUCCESS)
        return;

    if (broken_)
        data.setStatus(broken_);
    else if (data.getStatus() == connectionLost || data.getBytesWritten() > 0)
        broken_ = data.getStatus(); // after half a packet, the device would take the next for its other half
    LOG_DETAIL(ip1Transport, "Ip1TcpAdapter::doWrite() dataError=" << data.getStatus());
}

std::uint32_t Ip1TcpAdapter::doOpen() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpAdapter::doOpen()");
    const std::uint32_t result = codeOf([this] {
        socket_.connect(device_);
        const SocketAddress local = socket_.getLocalEndpoint();
        localPort_ = local.getPort();
        localAddress_ = local.getFamily() == AF_INET ? local.getIpv4Address() : INADDR_NONE;
        running_ = true;
        receiver_.start();
    });
    if (result != ERROR_SUCCESS) {
        LOG_DETAIL(ip1Transport, "Ip1TcpAdapter::doOpen() exception=" << result);
        stopReceiver();
    }
    return trace.setResult(result);
}

std::uint32_t Ip1TcpAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpAdapter::doClose()");
    running_ = false;
    const std::uint32_t result = lingerTime_ > 0 ? linger() : endSending();
    stopReceiver();

    ScopedLock lock(writeLock_); // a write that the close has ended is over by now
    broken_ = ERROR_SUCCESS;
    return trace.setResult(result);
}

std::uint32_t Ip1TcpAdapter::endSending() {
    return codeOf([this] { socket_.shutdown(SD_SEND); });
}

std::uint32_t Ip1TcpAdapter::linger() {
    if (socket_.isClosed())
        return broken_;

    // A device that has hung up first answers whatever it missed with a reset. The receiver has ended by
    // then, so it takes a send to notice.
    if (!broken_ && receiver_.wait(0))
        Sleep(roundTripAllowance);
    Data nothing;
    if (codeOf([&] { socket_.send(nothing); }) != ERROR_SUCCESS || endSending() != ERROR_SUCCESS)
        return connectionLost;

    receiver_.wait(lingerTime_);
    return broken_;
}

void Ip1TcpAdapter::abortWrites() {
    running_ = false;
    socket_.close();
}

void Ip1TcpAdapter::stopReceiver() {
    Ip1TcpAdapter::abortWrites();
    receiver_.join();
}

// It reads to the end of the stream even when nothing goes up any more: that end is what linger waits for.
std::uint32_t Ip1TcpAdapter::receiver() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpAdapter::receiver() ");
    const std::uint32_t failure = codeOf([this] {
        while (std::optional<Data> data = socket_.receive()) {
            if (running_ && codeOf([&] { passUp(*data); }) != ERROR_SUCCESS)
                running_ = false;
        }
    });
    if (failure != ERROR_SUCCESS) {
        // The system may tell only one of its callers, and leave a blocked send waiting for ever.
        broken_ = toStreamStatus(failure);
        socket_.close();
    }
    return ERROR_SUCCESS;
}

bool Ip1TcpAdapter::verifyConnection() const {
    const bool answered = pingAddress(device_.toString());
    if (!answered)
        LOG_DETAIL(ip1Transport, "Ip1TcpAdapter::verifyConnection() connected=false");
    return answered;
}

} // namespace pyx
