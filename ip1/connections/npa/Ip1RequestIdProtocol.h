#pragma once

#include "ip1/connections/npa/ChannelProtocol.h"

namespace pyx {

/// The plainer framing: a header on each request and on each reply, with no parts and no acknowledgements.
class Ip1RequestIdProtocol : public ChannelProtocol {
public:
    using ChannelProtocol::ChannelProtocol;

    using ChannelProtocol::doAccept;
    void doAccept(Data& datagram) override;
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;

    /// The header, followed by the payload.
    static Data makeRequestIdHeader(const Data& payload, std::uint8_t channel);
};

} // namespace pyx
