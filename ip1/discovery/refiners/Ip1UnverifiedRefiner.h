#pragma once

#include "ip1/discovery/Ip1Refiners.h"

namespace pyx {

/// Reports an address that the user entered, as it is: the device need not even be switched on.
class Ip1UnverifiedRefiner : public RegisteredRefiner<Ip1UnverifiedRefiner> {
public:
    Ip1UnverifiedRefiner() : RegisteredRefiner("Ip1UnverifiedRefiner") {}

    using Ip1Refiner::doAccept;
    void doAccept(Data&) override {}
    std::uint32_t doRefine(std::string& rawResponse, Records& records) override;

    /// Leaves a record without Address or PortType alone.
    static void makeDeviceRecord(std::string& record);
};

} // namespace pyx
