#include "ip1/discovery/Ip1Refiner.h"

#include "export/common/log/Log.h"
#include "export/common/network/NameCache.h"
#include "export/common/text/Maps.h"
#include "export/common/text/Text.h"
#include "framework/host/Notification.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/DeviceHandles.h"
#include "ip1/discovery/Ip1Discoverers.h"

namespace pyx {

std::uint32_t Ip1Refiner::doRefine(std::string&, Records&) {
    return ERROR_INVALID_FUNCTION;
}

std::uint32_t Ip1Refiner::doMakeTransportString(std::string& record, std::uint32_t portNumber,
                                                const QueueNumbers& queueNumbers,
                                                const PortNames& portNames) {
    const auto macAddress = findString(record, vars::macAddress);
    auto address = findString(record, vars::address);
    if (!macAddress || !address) {
        LOG_DETAIL(ip1Transport, "Ip1Refiner::doMakeTransportString failed.  Ip or Mac address not found.");
        return ERROR_NOT_FOUND;
    }
    if (std::string typedName; NameCache::getInstance().findName(*address, typedName)) {
        VariableAccess::setString(record, vars::address, typedName);
        address = typedName;
    }

    std::uint32_t queueNumber = 0;
    std::string portName;
    lookupMapValue(queueNumbers, portNumber, queueNumber);
    lookupMapValue(portNames, portNumber, portName);
    VariableAccess::setString(record, vars::queueNumber, toString(queueNumber, 16));
    VariableAccess::setString(record, vars::portType, portName);
    VariableAccess::setLong(record, vars::portNumber, portNumber);
    markAsPrinter(record);
    VariableAccess::removeVariable(record, vars::numberOfPorts);

    const std::uint32_t handle = getHandle(*address, *macAddress, portName);
    VariableAccess::storeLong(record, vars::handle, handle);
    if (DeviceHandles::getInstance().isUnverified(handle))
        VariableAccess::storeLong(record, vars::unverified, 0);
    return ERROR_SUCCESS;
}

void Ip1Refiner::reportUnsupportedDevice(std::string& rawResponse) {
    if (!findString(rawResponse, vars::address))
        VariableAccess::setString(rawResponse, vars::address, "0.0.0.0");
    VariableAccess::removeVariable(rawResponse, vars::beenRefined);
    VariableAccess::removeVariable(rawResponse, vars::refiner);

    Notification report;
    report.setCategory(Notification::discoveryCategory);
    report.setCode(Notification::unsupportedDevice);
    report.setPayload(Data(rawResponse));
    Ip1Discoverers::getInstance().notifyObservers(report);
    rawResponse.clear();
}

void Ip1Refiner::markAsPrinter(std::string& record) {
    VariableAccess::storeString(record, vars::transport, names::ipv4); // the module's name, also over IPv6
    VariableAccess::storeString(record, vars::device, "ZhkPrinter");
    VariableAccess::removeVariable(record, vars::refiner);
    VariableAccess::removeVariable(record, vars::beenRefined);
}

std::uint32_t Ip1Refiner::getHandle(const std::string& address, const std::string& macAddress,
                                    const std::string& portType) {
    std::uint32_t handle = 0;
    DeviceHandles::getInstance().get(
        DeviceHandles::makeKey(address, macAddress, portType),
        DeviceHandles::makeKey(address, DeviceHandles::unknownMacAddress, portType), handle);
    return handle;
}

} // namespace pyx
