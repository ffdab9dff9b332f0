#pragma once

#include "framework/layers/Connectable.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace pyx {

/// Turns what a discoverer heard from a device, its raw response, into the records that the host gets:
/// one transport string for each usable port. Refiners run on the refine thread only.
///
/// It is a layer so that it can stand on top of a connection to the device.
class Ip1Refiner : public Connectable {
public:
    using Records = std::list<std::string>;
    /// Both by port number.
    using QueueNumbers = std::map<std::uint32_t, std::uint32_t>;
    using PortNames = std::map<std::uint32_t, std::string>;

    /// Appends the device's records. A raw response that is meant for another refiner is left alone.
    virtual std::uint32_t doRefine(std::string& rawResponse, Records& records);
    /// Finishes the record for one port; 1168 if it has no Address or no MacAddress.
    virtual std::uint32_t doMakeTransportString(std::string& record, std::uint32_t portNumber,
                                                const QueueNumbers& queueNumbers, const PortNames& portNames);
    /// Tells the host's observers of a device that this module does not serve, and empties the text.
    virtual void reportUnsupportedDevice(std::string& rawResponse);

    std::uint32_t makeTransportString(std::string& record, std::uint32_t portNumber,
                                      const QueueNumbers& queueNumbers, const PortNames& portNames) {
        return doMakeTransportString(record, portNumber, queueNumbers, portNames);
    }

    std::string getRefinerName() const { return refinerName_; }
    void setRefinerName(const std::string& name) { refinerName_ = name; }

protected:
    /// Marks the record as a printer's, and takes out what only the discovery run needed.
    static void markAsPrinter(std::string& record);
    /// The number of a printer's port; 0 if the handle table failed.
    static std::uint32_t getHandle(const std::string& address, const std::string& macAddress,
                                   const std::string& portType);

private:
    std::string refinerName_ = "Ip1Refiner";
};

} // namespace pyx
