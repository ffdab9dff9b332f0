#pragma once

#include "ip1/connections/socket/DatagramAdapter.h"

namespace pyx {

/// Talks to one port of a device that is being refined. What it receives goes up in an Ip1RefinerDataVisitor.
class Ip1RefinerAdapter : public DatagramAdapter {
public:
    explicit Ip1RefinerAdapter(const SocketAddress& device) : device_(device) {}
    ~Ip1RefinerAdapter() override { stopReceiver(); }

    using DatagramAdapter::doAccept;
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    /// With the port that the device last answered from.
    SocketAddress getAddress() const { return device_.get(); }

private:
    std::uint32_t receiver() override;

    DeviceEndpoint device_;
};

} // namespace pyx
