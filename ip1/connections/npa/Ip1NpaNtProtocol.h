#pragma once

#include "framework/protocols/NpaNtResponse.h"
#include "ip1/connections/npa/ChannelProtocol.h"

namespace pyx {

class SocketAddress;

/// The NPA-NT framing: an answer comes in numbered frames, and each is acknowledged.
class Ip1NpaNtProtocol : public ChannelProtocol {
public:
    explicit Ip1NpaNtProtocol(std::uint16_t channel);

    using ChannelProtocol::doAccept;
    void doAccept(Data& frame) override;
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;

    /// For a frame from one of several adapters: the acknowledgement goes back the way it came.
    void acceptThroughVisitor(Data& frame, const SocketAddress& sender);

    static Data makeFrame(const Data& payload, std::uint8_t channel);

private:
    template <class Send>
    void receive(const Data& frame, Send sendAcknowledgement);

    // Receivers take turns under this lock, and reach the mux and the host while they hold it. So a writer
    // never takes it: it raises the flag, and leaves the tidying up to the next receiver.
    CriticalSection receiveLock_;
    NpaNtResponse response_; // guarded by receiveLock_
    std::atomic<bool> newRequest_ = false;
};

} // namespace pyx
