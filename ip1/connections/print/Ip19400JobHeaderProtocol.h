#pragma once

#include "framework/layers/Layers.h"

namespace pyx {

/// Where a device is to send its end-of-job datagram.
struct TeojListener {
    std::string address;
    std::uint16_t port = 0;
};

/// Passes data through. In a print stack it is where the job header enters, below all wrapping; on top of
/// the end-of-job alert stack it is told which listener the next header must name.
class Ip19400JobHeaderProtocol : public PassThroughProtocol {
public:
    explicit Ip19400JobHeaderProtocol(std::string transportString)
        : transportString_(std::move(transportString)) {}

    using PassThroughProtocol::doAccept;
    void doAccept(Visitor& visitor) override;

    const std::string& getTransportString() const { return transportString_; }

    /// One listener for the whole process: the one chosen for the job that registered last. The
    /// connection manager's lock keeps it from changing between a job's registration and its reading it.
    static void setTeojPort(std::uint16_t port);
    static void setTeojAddress(std::string address);
    static TeojListener getTeojListener();

private:
    const std::string transportString_;
};

class ZhkTcpJobHeaderTask {
public:
    /// Writes the header of the job described to the layer below, and gives the status of that write.
    static std::uint32_t doExecute(Ip19400JobHeaderProtocol& layer, const std::string& job,
                                   const TeojListener& listener);
};

} // namespace pyx
