#include "ip1/connections/socket/Ip1TcpAdapter.h"

#include "export/common/log/Log.h"
#include "export/common/network/Ping.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/socket/StreamWrite.h"

namespace pyx {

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
    if (const std::uint32_t broken = broken_) {
        data.setBytesWritten(0);
        data.setStatus(broken);
    } else if (const std::uint32_t failure = writeToStream(socket_, data)) {
        // After half a packet the device would take whatever comes next for the other half.
        if (failure == connectionLost || data.getBytesWritten() > 0)
            broken_ = failure;
    }
    if (data.getStatus() != ERROR_SUCCESS)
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
    std::uint32_t result = codeOf([this] { socket_.shutdown(SD_SEND); });
    if (lingerTime_ > 0 && !socket_.isClosed())
        result = result == ERROR_SUCCESS ? linger() : connectionLost;
    stopReceiver();

    ScopedLock lock(writeLock_); // a write that the close has ended is over by now
    broken_ = ERROR_SUCCESS;
    return trace.setResult(result);
}

std::uint32_t Ip1TcpAdapter::linger() {
    if (!receiver_.wait(lingerTime_) || broken_)
        return broken_;
    // A device that hung up before the last bytes were sent has answered those with a reset since.
    return toStreamStatus(codeOf([this] { socket_.receive(); }));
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
    if (failure != ERROR_SUCCESS)
        broken_ = toStreamStatus(failure); // the system may tell only one of its callers
    return ERROR_SUCCESS;
}

bool Ip1TcpAdapter::verifyConnection() const {
    const bool answered = pingAddress(device_.toString());
    if (!answered)
        LOG_DETAIL(ip1Transport, "Ip1TcpAdapter::verifyConnection() connected=false");
    return answered;
}

} // namespace pyx
