#pragma once

#include "framework/layers/Layers.h"
#include "ip1/connections/scan/LengthPrefixedMessages.h"

namespace pyx {

/// Carries whole messages over a TCP stream, each behind its length. It does not look into them.
class Ip1TcpXmlProtocol : public PassThroughProtocol {
public:
    void doAccept(Notification& notification) override { passUp(notification); }
    /// A chunk with a failure status ends the message under way, and goes up as an empty one; so does a
    /// message that is too long, in its place.
    void doAccept(Data& chunk) override;
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& payload) override;
    std::uint32_t doOpen() override;

private:
    void deliverMessage(Data message) { passUp(message); }

    MessageSplitter splitter_; // the receiver thread's, while the layer is open
};

} // namespace pyx
