#include "ip1/discovery/refiners/Ip1SlpRefiner.h"

#include "export/common/log/Log.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"

#include <algorithm>

namespace pyx {

std::uint32_t Ip1SlpRefiner::doRefine(std::string& rawResponse, Records& records) {
    if (findString(rawResponse, vars::refiner) != names::slpRefiner)
        return ERROR_SUCCESS;
    LOG_DETAIL(ip1Discovery, "Ip1SlpRefiner::doRefine");
    processResponse(rawResponse, records);
    return ERROR_SUCCESS;
}

void Ip1SlpRefiner::processResponse(std::string record, Records& records) {
    LOG_DETAIL(ip1Discovery, "Ip1SlpRefiner::processResponse=" << record);
    const std::uint32_t count = findLong(record, vars::numberOfPorts).value_or(0);
    if (count > maxSlpPorts)
        return;
    parsePorts(static_cast<std::uint8_t>(count), findString(record, vars::portType).value_or(""));
    resolveAddressIfAsked(record);
    addRecords(record, count, records);
}

std::uint32_t Ip1SlpRefiner::parsePorts(std::uint8_t count, const std::string& portTypes) {
    const Bytes types = parseSlpPortTypes(count, portTypes);
    setPorts(decodeSlpPorts(types));
    return std::ranges::count(types, 0) == 0 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

} // namespace pyx
