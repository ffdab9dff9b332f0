#pragma once

#include "export/common/threads/KernelObjects.h"
#include "ip1/connections/socket/DatagramAdapter.h"

#include <deque>
#include <vector>

namespace pyx {

/// A datagram that waits to be dispatched.
class TeojRecord : public Data {
public:
    TeojRecord(const Data& datagram, const SocketAddress& sender) : Data(datagram), sender_(sender) {}

    SocketAddress getAddress() const { return sender_; }

private:
    SocketAddress sender_;
};

/// Listens for end-of-job datagrams, from any sender, on behalf of some of this computer's addresses.
/// One thread queues them and another sends them up, so that a slow host loses none.
class Ip1TeojAdapter : public DatagramAdapter {
public:
    using Addresses = std::vector<std::string>;

    static constexpr std::uint32_t defaultCapacity = 65535;

    /// At least one address, all of one family. Datagrams beyond the queue's capacity are dropped.
    explicit Ip1TeojAdapter(Addresses addresses, std::uint32_t capacity = defaultCapacity);
    explicit Ip1TeojAdapter(const std::string& address) : Ip1TeojAdapter(Addresses{address}) {}
    ~Ip1TeojAdapter() override;

    using DatagramAdapter::doAccept;
    void doAccept(Visitor& visitor) override;
    /// Sends nothing, for want of a destination.
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    /// The outcome is the Data's status.
    void sendTo(Data& data, const SocketAddress& to) { sendDatagram(to, data); }

    std::uint16_t getPort() const { return port_; }
    const Addresses& getAddress() const { return addresses_; }
    bool standsFor(const std::string& localAddress) const;
    /// Once open, it receives on every local address of this family, those that came later included.
    std::int16_t getFamily() const { return socket_.getFamily(); }

private:
    std::uint32_t receiver() override;
    std::uint32_t dispatcher();
    void enqueue(const Data& datagram, const SocketAddress& sender);
    std::optional<TeojRecord> dequeue();
    void dispatch(TeojRecord& record);
    void stopThreads();

    const Addresses addresses_;
    const std::uint32_t capacity_;
    std::atomic<std::uint16_t> port_ = 0;

    CriticalSection queueLock_;
    std::deque<TeojRecord> queue_; // guarded by queueLock_
    Semaphore queueSignal_;        // a unit for each record, and one that wakes the dispatcher to end it
    Worker<Ip1TeojAdapter> dispatcher_{*this, &Ip1TeojAdapter::dispatcher};
};

} // namespace pyx
