#include "ip1/discovery/refiners/Ip1UnverifiedRefiner.h"

#include "export/common/log/Log.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/DeviceHandles.h"

namespace pyx {

std::uint32_t Ip1UnverifiedRefiner::doRefine(std::string& rawResponse, Records& records) {
    if (findString(rawResponse, vars::refiner) != names::unverifiedRefiner)
        return ERROR_SUCCESS;
    LOG_DETAIL(ip1Discovery, "Ip1UnverifiedRefiner::doRefine");
    makeDeviceRecord(records.emplace_back(rawResponse));
    return ERROR_SUCCESS;
}

void Ip1UnverifiedRefiner::makeDeviceRecord(std::string& record) {
    const auto portType = findString(record, vars::portType);
    const auto address = findString(record, vars::address);
    if (!portType || !address)
        return;

    markAsPrinter(record);
    VariableAccess::storeLong(record, vars::unverified, 1);
    const auto macAddress = findString(record, vars::macAddress);
    if (macAddress)
        VariableAccess::storeString(record, vars::macAddress, *macAddress);
    VariableAccess::storeLong(
        record, vars::handle,
        getHandle(*address, macAddress.value_or(DeviceHandles::unknownMacAddress), *portType));
}

} // namespace pyx
