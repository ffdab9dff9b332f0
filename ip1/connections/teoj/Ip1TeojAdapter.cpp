#include "ip1/connections/teoj/Ip1TeojAdapter.h"

#include "export/common/log/Log.h"
#include "ip1/connections/teoj/TeojDatagram.h"
#include "ip1/connections/teoj/TeojVisitors.h"

#include <algorithm>

namespace pyx {

Ip1TeojAdapter::Ip1TeojAdapter(Addresses addresses, std::uint32_t capacity)
    : addresses_(std::move(addresses)), capacity_(capacity), queueSignal_(0, capacity + 1) {}

Ip1TeojAdapter::~Ip1TeojAdapter() {
    codeOf([this] { stopThreads(); });
}

void Ip1TeojAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1TeojAdapter, *this, "Ip1TeojAdapter::doAccept(Visitor&) ");
}

void Ip1TeojAdapter::doWrite(Data&) {
    LOG_DETAIL(ip1Transport, "Write call without inetAddress not allowed.");
}

std::uint32_t Ip1TeojAdapter::doOpen() {
    LOG_DETAIL(ip1Transport, "Ip1TeojAdapter::doOpen()");
    setUpOrThrow(ip1Transport, "Socket failure", [this] {
        openSocket(resolveSocketAddress(addresses_.front(), 0).getFamily());
        port_ = socket_.getLocalPort();
    });
    LOG_DETAIL(ip1Transport, "Bound to port " << getPort());
    startReceiver();
    dispatcher_.start();
    return ERROR_SUCCESS;
}

std::uint32_t Ip1TeojAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TeojAdapter::doClose: ");
    return trace.setResult(codeOf([this] { stopThreads(); }));
}

bool Ip1TeojAdapter::standsFor(const std::string& localAddress) const {
    return std::ranges::find(addresses_, localAddress) != addresses_.end();
}

std::uint32_t Ip1TeojAdapter::receiver() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TeojAdapter::receiver() ");
    const std::uint32_t failure = receiveDatagrams(std::bind_front(&Ip1TeojAdapter::enqueue, this));
    if (failure)
        LOG_ERROR(ip1Transport, "Exception thrown in teojAdapter recv thread");
    return trace.setResult(failure);
}

std::uint32_t Ip1TeojAdapter::dispatcher() {
    while (queueSignal_.acquire(INFINITE) && isRunning()) {
        // What goes wrong with one notice must not cost all later ones.
        codeOf([this] {
            if (auto record = dequeue())
                dispatch(*record);
        });
    }
    return ERROR_SUCCESS;
}

void Ip1TeojAdapter::enqueue(const Data& datagram, const SocketAddress& sender) {
    // Only what will be read is kept, or a flood of large datagrams could take half a gigabyte.
    const Data head(datagram.bytes().first(std::min(datagram.bytes().size(), TeojDatagram::size)));

    ScopedLock lock(queueLock_);
    if (queue_.size() < capacity_) {
        queue_.emplace_back(head, sender);
        queueSignal_.release();
    }
}

std::optional<TeojRecord> Ip1TeojAdapter::dequeue() {
    ScopedLock lock(queueLock_);
    if (queue_.empty())
        return std::nullopt;
    std::optional record(std::move(queue_.front()));
    queue_.pop_front();
    return record;
}

void Ip1TeojAdapter::dispatch(TeojRecord& record) {
    const SocketAddress sender = record.getAddress();
    Ip1TeojDataReceivedVisitor visitor(record, sender);
    visitor.setText(addresses_.front());
    LOG_DETAIL(ip1Transport, "TEOJ received, sending up Visitor " << addresses_.front());
    walkUp(visitor);
}

void Ip1TeojAdapter::stopThreads() {
    stopReceiver();
    if (dispatcher_.isStarted())
        queueSignal_.release();
    dispatcher_.join();
}

} // namespace pyx
