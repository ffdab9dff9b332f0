#pragma once

#include "ip1/connections/socket/DatagramAdapter.h"

namespace pyx {

/// Sends 9200 queries wherever it is told to, and walks every reply up as an Ip1DiscoveryDataVisitor.
class Ip19200DiscoveryAdapter : public DatagramAdapter {
public:
    /// The target only chooses the socket's family.
    explicit Ip19200DiscoveryAdapter(const SocketAddress& target) : family_(target.getFamily()) {}
    ~Ip19200DiscoveryAdapter() override { stopReceiver(); }

    using DatagramAdapter::doAccept;
    void doAccept(Visitor& visitor) override;
    /// Refused: a Data names no destination.
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    /// A query that cannot be sent is like one that nobody answers.
    void sendQuery(const SocketAddress& destination);
    /// Closes the adapter, however many have opened it. Another thread may be sending meanwhile.
    std::uint32_t cancelDiscovery();

private:
    std::uint32_t receiver() override;
    void handUp(Data& datagram, const SocketAddress& sender);

    const std::int16_t family_;
};

} // namespace pyx
