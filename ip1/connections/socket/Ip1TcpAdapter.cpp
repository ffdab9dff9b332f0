#include "ip1/connections/socket/Ip1TcpAdapter.h"

#include "export/common/log/Log.h"
#include "export/common/network/Ping.h"
#include "export/common/network/TcpTable.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/socket/StreamWrite.h"

namespace pyx {
namespace {

/// How long the reset may take to come from a device that hung up before the last bytes reached it.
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
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpAdapter::doWrite() dataSize=" << data.getLength());

    ScopedLock lock(writeLock_);
    data.setBytesWritten(0);
    writing_ = true;
    const bool sent = !broken_ && writeToStream(socket_, data) == ERROR_SUCCESS;
    writing_ = false;
    if (sent)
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
    const std::uint32_t result = codeOf([this] { return lingerTime_ > 0 ? linger() : endSending(); });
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

    if (!broken_ && receiver_.wait(0))
        Sleep(roundTripAllowance);
    if (const std::uint32_t failure = orderlyEndFailure())
        return broken_ = failure; // which the write that this close cuts off gives too
    if (endSending() != ERROR_SUCCESS)
        return connectionLost;

    // Some devices take the whole job and never close. Others have stalled before its end.
    if (!receiver_.wait(lingerTime_) && !broken_ && !isKnownDelivered(localPort_, device_))
        return ERROR_TIMEOUT;
    return broken_;
}

/// ERROR_OPERATION_ABORTED if a write is blocked, which only the close can end; connectionLost if the
/// connection has been reset; else 0.
std::uint32_t Ip1TcpAdapter::orderlyEndFailure() {
    const bool full = socket_.isFull();
    if (writing_)
        return full ? ERROR_OPERATION_ABORTED : ERROR_SUCCESS;

    // A device that has hung up first answers whatever it missed with a reset. The receiver has ended by
    // then, so it takes a send to notice. But even an empty one may wait for room, and behind other sends.
    Data nothing;
    return full || codeOf([&] { socket_.send(nothing); }) == ERROR_SUCCESS ? ERROR_SUCCESS : connectionLost;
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
