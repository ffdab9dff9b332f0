#pragma once

#include "framework/layers/Layers.h"

#include <atomic>

namespace pyx {

/// For diagnosis: when the settings ask for it, copies the print data that goes down, and the scan data
/// that comes up, into a file in c:\ named after the connection's port. The traffic never suffers by it.
class TraceProtocol : public PassThroughProtocol {
public:
    explicit TraceProtocol(const std::string& transportString);

    using PassThroughProtocol::doAccept;
    void doAccept(Data& data) override;
    void doAccept(Visitor& visitor) override { visitor.doAtTraceProtocol(*this, getSide(sideA)); }
    void doWrite(Data& data) override;

    bool isPrintTraceOn() const { return printTrace_; }
    void turnPrintTraceOn() { printTrace_ = true; }
    void turnPrintTraceOff() { printTrace_ = false; }
    bool isScanTraceOn() const { return scanTrace_; }
    void turnScanTraceOn() { scanTrace_ = true; }
    void turnScanTraceOff() { scanTrace_ = false; }

private:
    /// False if the file cannot be opened.
    bool appendToFile(ByteView bytes) const;

    std::atomic<bool> printTrace_ = false;
    std::atomic<bool> scanTrace_ = false;
    std::string fileName_; // one for both copies; fixed after construction
};

} // namespace pyx
