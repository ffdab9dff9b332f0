#include "ip1/connections/socket/Ip1TcpServerAdapter.h"

#include "export/common/log/Log.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/socket/StreamConsumer.h"
#include "ip1/connections/socket/StreamWrite.h"

namespace pyx {
namespace {

void shutDownAndClose(Socket& socket, const char* name) {
    if (const std::uint32_t failure = codeOf([&] { socket.shutdown(SD_SEND); }))
        LOG_DETAIL(ip1Transport,
                   "Ip1TcpServerAdapter::doClose() " << name << ".shutDown() exception=" << failure);
    socket.close();
}

} // namespace

Ip1TcpServerAdapter::~Ip1TcpServerAdapter() {
    if (running_)
        Ip1TcpServerAdapter::doClose();
}

void Ip1TcpServerAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1TcpServerAdapter, *this,
                      "Ip1TcpServerAdapter::doAccept(Visitor) visitor=");
}

void Ip1TcpServerAdapter::doWrite(Data& data) {
    data.setBytesWritten(0);
    const std::uint32_t failure = codeOf([&]() -> std::uint32_t {
        const auto client = getClient();
        if (!client)
            return WSAENOTCONN;
        client->sendAll(data);
        return data.getStatus();
    });
    data.setStatus(toStreamStatus(failure));
    if (failure)
        LOG_DETAIL(ip1Transport, "Ip1TcpServerAdapter::doWrite() exception=" << failure);
}

std::uint32_t Ip1TcpServerAdapter::doOpen() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpServerAdapter::doOpen()");
    ScopedLock lock(lock_);
    if (listener_.isClosed())
        listener_.open(device_.getFamily());
    addressSet_ = false;
    running_ = true;
    return trace.setResult(ERROR_SUCCESS);
}

std::uint32_t Ip1TcpServerAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpServerAdapter::doClose() ");
    std::shared_ptr<TcpSocket> client;
    {
        ScopedLock lock(lock_);
        running_ = false;
        state_ = State::idle;
        client.swap(client_);
    }
    if (client)
        shutDownAndClose(*client, "commSocket");
    shutDownAndClose(listener_, "listenSocket");
    receiver_.join();
    return trace.setResult(ERROR_SUCCESS);
}

void Ip1TcpServerAdapter::setLocalAddress(std::uint32_t address) {
    ScopedLock lock(lock_);
    if (!running_)
        THROW_WIN32("Ip1TcpServerAdapter is not open", ERROR_INVALID_HANDLE);
    if (addressSet_)
        return;

    // Not left to the receiver: the host tells the scanner the port as soon as this returns.
    listener_.bind(SocketAddress(address, wantedPort_));
    listener_.listen(SOMAXCONN);
    const SocketAddress local = listener_.getLocalEndpoint();
    localAddress_ = local.getIpv4Address();
    port_ = local.getPort();
    addressSet_ = true;
    state_ = State::listening;
}

void Ip1TcpServerAdapter::startThread() {
    ScopedLock lock(lock_);
    if (running_ && addressSet_ && !receiver_.isStarted())
        receiver_.start();
}

std::uint32_t Ip1TcpServerAdapter::receiver() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TcpServerAdapter::receiver()");
    LOG_IN_SCOPE(trace, "Server starting on port " << getPort());
    const std::uint32_t failure = codeOf([&] {
        while (running_)
            acceptOne(trace);
    });
    state_ = State::idle;
    if (failure)
        LOG_DETAIL(ip1Transport, "Ip1TcpServerAdapter::receiver() exception=" << failure);
    return ERROR_SUCCESS;
}

void Ip1TcpServerAdapter::acceptOne(LogScope& trace) {
    const auto client = std::make_shared<TcpSocket>();
    SocketAddress peer;
    try {
        if (!listener_.accept(peer, *client))
            return;
    } catch (const WinSockException& failure) {
        // A request that was withdrawn while it waited. Any stranger can cause that.
        if (failure.getCode() == WSAECONNRESET)
            return;
        throw;
    }

    if (peer.isSameHost(device_)) {
        LOG_IN_SCOPE(trace, "Connection request authorized from " << peer.toString());
        serve(client);
    } else {
        LOG_IN_SCOPE(trace, " Connection request not authorized:  Expecting "
                                << device_.toString() << " request from " << peer.toString());
    }
}

// A connection that fails stays the client, so that a write finds out that it was lost.
void Ip1TcpServerAdapter::serve(const std::shared_ptr<TcpSocket>& client) {
    if (!setClient(client))
        return;
    while (std::optional<Data> chunk = client->receive())
        passUp(*chunk);
    if (auto* stream = dynamic_cast<StreamConsumer*>(getSide(sideA)))
        stream->endOfStream();
    setClient(nullptr);
    client->close(); // now, though a write may still be holding on to it
}

bool Ip1TcpServerAdapter::setClient(const std::shared_ptr<TcpSocket>& client) {
    ScopedLock lock(lock_);
    if (!running_)
        return false;
    client_ = client;
    state_ = client ? State::serving : State::listening;
    return true;
}

std::shared_ptr<TcpSocket> Ip1TcpServerAdapter::getClient() {
    ScopedLock lock(lock_);
    return client_;
}

} // namespace pyx
