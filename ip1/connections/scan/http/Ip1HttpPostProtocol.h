#pragma once

#include "framework/layers/Layers.h"

namespace pyx {

/// The top of a posting stack: passes everything through, and shows the responses in the log.
class Ip1HttpPostProtocol : public PassThroughProtocol {
public:
    void doAccept(Notification& notification) override { passUp(notification); }
    void doAccept(Data& data) override;
    void doAccept(Visitor& visitor) override;
};

} // namespace pyx
