#include "ip1/connections/scan/Ip1ZhkScanDataProtocol.h"

#include "export/common/log/Log.h"
#include "export/common/network/Ping.h"
#include "export/common/network/SocketAddress.h"

namespace pyx {
namespace {

/// So many pings in a row must go unanswered before a silent scanner counts as lost.
constexpr std::uint32_t pingsUntilLost = 12;

} // namespace

void Ip1ZhkScanDataProtocol::doAccept(Data& chunk) {
    appendData(chunk);
    parseScanData();
}

void Ip1ZhkScanDataProtocol::parseScanData() {
    lastDataTime_ = GetTickCount();
    while (std::optional<Data> unit = parser_.next())
        passUp(*unit);
}

void Ip1ZhkScanDataProtocol::endOfStream() {
    if (const std::size_t unfinished = parser_.heldBytes())
        LOG_DETAIL(ip1Transport, "Ip1ZhkScanDataProtocol::endOfStream() dropped=" << unfinished);
    parser_ = {};
}

std::uint32_t Ip1ZhkScanDataProtocol::doOpen() {
    parser_ = {};
    startWatchdog();
    const std::uint32_t result = codeOf([this] { return openSideB(); });
    if (result != ERROR_SUCCESS)
        stopWatchdog();
    return result;
}

std::uint32_t Ip1ZhkScanDataProtocol::doClose() {
    stopWatchdog();
    return closeSideB();
}

void Ip1ZhkScanDataProtocol::startWatchdog() {
    watchdog_.join();
    lastDataTime_ = never;
    stopped_.reset();
    running_ = true;
    watchdog_.launch();
}

// This clears `running_` before it reads `pinging_`, and the watchdog reads `running_` after each change
// of `pinging_`. So a watchdog that is not joined here reports nothing, and one that is begins no ping.
void Ip1ZhkScanDataProtocol::stopWatchdog() {
    running_ = false;
    codeOf([this] { stopped_.set(); }); // only a short cut: without it, the watchdog sleeps to the end
    if (!pinging_)
        watchdog_.join();
}

std::uint32_t Ip1ZhkScanDataProtocol::monitorConnection() {
    std::uint32_t failures = 0;
    while (running_ && !stopped_.wait(times_.betweenPings)) {
        failures = ping() ? 0 : failures + 1;
        if (failures >= pingsUntilLost && !hasSentLately() && running_.exchange(false)) {
            Data report(getJobEventTag(JobEvent::scanError));
            passUp(report);
            LOG_DETAIL(ip1Transport, "Ip1ZhkScanDataProtocol::monitorConnection() connection lost");
        }
    }
    return 1;
}

bool Ip1ZhkScanDataProtocol::ping() {
    const std::string peer = SocketAddress::toDottedString(peerAddress_);
    pinging_ = true;
    const bool answered = running_ && pingAddress(peer);
    pinging_ = false;
    return answered;
}

bool Ip1ZhkScanDataProtocol::hasSentLately() const {
    const std::uint32_t last = lastDataTime_;
    return last != never && GetTickCount() - last <= times_.longestSilence;
}

} // namespace pyx
