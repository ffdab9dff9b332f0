#pragma once

#include "framework/layers/Layers.h"

namespace pyx {

/// Makes the SLP request and reads the replies, both when a visitor asks for it.
class Ip1SlpProtocol : public PassThroughProtocol {
public:
    using PassThroughProtocol::doAccept;
    void doAccept(Data& data) override;
    void doAccept(Visitor& visitor) override;

    /// Sends the request, and gives the status of that write.
    std::uint32_t startDiscovery();

    static Data makeSlpRequestPacket();
    /// The address that the reply claims to be about.
    static std::string getIpAddress(const Data& reply);
    /// What the reply says of its device; empty if it is malformed.
    static std::string makeTransportString(const Data& reply);
};

} // namespace pyx
