#pragma once

#include "export/common/network/SocketAddress.h"
#include "framework/layers/Layers.h"

namespace pyx {

/// Turns an end-of-job datagram into an answer, which goes down, and a notice, which goes up. Both travel
/// as visitors: no data passes this layer. A datagram that is too short gives neither.
class Ip1TeojProtocol : public PassThroughProtocol {
public:
    using PassThroughProtocol::doAccept;
    void doAccept(Data&) override {}
    void doAccept(Visitor& visitor) override;
    void doWrite(Data&) override {}

    /// Answers the sender, from the listener that stands for the local address.
    void notifyJobEnd(const Data& datagram, const SocketAddress& sender, const std::string& localAddress);
    /// Raises the notice.
    void notifyTeojInfo(const Data& datagram);
};

} // namespace pyx
