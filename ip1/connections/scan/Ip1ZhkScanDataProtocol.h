#pragma once

#include "export/common/threads/KernelObjects.h"
#include "export/common/threads/Thread.h"
#include "framework/layers/Layers.h"
#include "ip1/connections/scan/ScanStreamParser.h"
#include "ip1/connections/socket/StreamConsumer.h"

#include <atomic>

namespace pyx {

/// In milliseconds.
struct WatchdogTimes {
    std::uint32_t betweenPings = 5'000;
    std::uint32_t longestSilence = 90'000;
};

/// The top of a scan-data connection: hands the host a scan's lines and blocks. While it is open, a
/// watchdog pings the scanner, and tells the host once if it neither answers nor sends any more.
/// Each of the scanner's connections is a stream of its own.
class Ip1ZhkScanDataProtocol : public PassThroughProtocol, public StreamConsumer {
public:
    explicit Ip1ZhkScanDataProtocol(std::uint32_t peerAddress, WatchdogTimes times = {})
        : peerAddress_(peerAddress), times_(times) {}
    ~Ip1ZhkScanDataProtocol() override { stopWatchdog(); }

    using PassThroughProtocol::doAccept;
    void doAccept(Data& chunk) override;
    void doAccept(Visitor& visitor) override { visitor.doAtProtocol(*this, getSide(sideA)); }
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;
    /// Drops what the connection left unfinished, so that the host only ever gets whole units.
    void endOfStream() override;

private:
    void appendData(const Data& chunk) { parser_.feed(chunk.bytes()); }
    void parseScanData();

    void startWatchdog();
    /// The host hears nothing from the watchdog after this. A ping under way cannot be cut short, so in that
    /// case the thread is left to end by itself, and is joined by the next open or by the destructor.
    void stopWatchdog();
    std::uint32_t monitorConnection();
    bool ping();
    bool hasSentLately() const;

    static constexpr std::uint32_t never = 0;

    const std::uint32_t peerAddress_;
    const WatchdogTimes times_;
    ScanStreamParser parser_; // the receiver thread's, while the layer is open
    std::atomic<std::uint32_t> lastDataTime_ = never;
    std::atomic<bool> running_ = false;
    std::atomic<bool> pinging_ = false;
    Event stopped_{Event::manualReset};
    Worker<Ip1ZhkScanDataProtocol> watchdog_{*this, &Ip1ZhkScanDataProtocol::monitorConnection};
};

} // namespace pyx
