#pragma once

#include "framework/layers/Layers.h"

namespace pyx {

/// Passes everything through, and shows in the log what comes up.
class Ip1Protocol : public PassThroughProtocol {
public:
    void doAccept(Notification& notification) override { passUp(notification); }
    void doAccept(Data& data) override;
    void doAccept(Visitor& visitor) override;
};

} // namespace pyx
