#pragma once

#include "framework/layers/Layers.h"

#include <atomic>

namespace pyx {

/// What the two framing layers are: each addresses its requests to one channel of the device's network
/// adapter, which is that of a printer port, or for a while that of the adapter's own variables.
class ChannelProtocol : public PassThroughProtocol {
public:
    static constexpr std::uint8_t variableManagerChannel = 41;

    explicit ChannelProtocol(std::uint16_t channel) : channel_(channel) {}

    using PassThroughProtocol::doAccept;
    void doAccept(Notification& notification) override { passUp(notification); }

    std::uint16_t getChannel() const { return channel_; }
    void setVariableManagerFlag(bool flag) { variableManagerFlag_ = flag; }

protected:
    /// Where a request goes now. A frame has room for the low byte of the channel only.
    std::uint8_t getChannelByte() const {
        return variableManagerFlag_ ? variableManagerChannel : static_cast<std::uint8_t>(channel_);
    }

private:
    const std::uint16_t channel_;
    std::atomic<bool> variableManagerFlag_ = false;
};

} // namespace pyx
