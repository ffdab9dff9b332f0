#pragma once

#include "ip1/connections/socket/DatagramAdapter.h"

namespace pyx {

/// The bottom of the bidi stacks: exchanges datagrams with one device, and ignores everybody else.
class Ip1UdpAdapter : public DatagramAdapter {
public:
    explicit Ip1UdpAdapter(const SocketAddress& device) : device_(device) {}
    ~Ip1UdpAdapter() override { stopReceiver(); }

    using DatagramAdapter::doAccept;
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

private:
    std::uint32_t receiver() override;

    DeviceEndpoint device_;
};

} // namespace pyx
