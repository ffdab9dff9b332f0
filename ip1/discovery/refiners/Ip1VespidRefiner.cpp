#include "ip1/discovery/refiners/Ip1VespidRefiner.h"

#include "export/common/log/Log.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/npa/VariableManagerVisitors.h"
#include "ip1/discovery/refiners/AdapterReplies.h"
#include "ip1/discovery/refiners/Filters.h"
#include "ip1/discovery/refiners/Ip1AdapterVariableNpaCommands.h"

namespace pyx {

std::uint32_t Ip1VespidRefiner::doRefine(std::string& rawResponse, Records& records) {
    if (findString(rawResponse, vars::refiner) != names::vespidRefiner)
        return ERROR_SUCCESS;
    LOG_SCOPE(trace, ip1Discovery, "Ip1VespidRefiner::doRefine");
    if (filters::filtering.read() && filters::zre.read()) {
        trace.setResult(" We are filtering out Zres");
        return ERROR_SUCCESS;
    }

    Ip1AdapterVariableNpaCommands command;
    for (const auto& [group, id] : {adapterVariables::macAddress, adapterVariables::portStructure})
        command.addVariableRequest(group, id);
    LOG_IN_SCOPE(trace, " query to be sent=" << toHexDump(command.bytes()));
    LOG_IN_SCOPE(trace, " ipAddress being refined=" << findString(rawResponse, vars::address).value_or(""));

    Ip1VariableManagerVisitor request;
    const auto answer = query(names::bidi, rawResponse, command, request);
    if (request.getStatus() == ERROR_TIMEOUT)
        LOG_IN_SCOPE(trace, "VespidRefiner timed-out");
    if (request.getStatus() == ERROR_SUCCESS && answer)
        processResponse(answer->back(), rawResponse, records);
    return trace.setResult(request.getStatus());
}

void Ip1VespidRefiner::processResponse(const Data& reply, std::string record, Records& records) {
    LOG_DETAIL(ip1Discovery, "Ip1VespidRefiner::processResponse=" << toHexDump(reply.bytes()));
    LOG_DETAIL(ip1Discovery, "current device in VespidRefiner being processed=" << record);
    const auto adapter = VespidAdapter::decode(reply.bytes());
    if (!adapter)
        return;
    LOG_DETAIL(ip1Discovery, "macAddress=" << adapter->macAddress);
    LOG_DETAIL(ip1Discovery, "portStruct=" << bytesToHex(adapter->ports.bytes));

    VariableAccess::storeString(record, vars::macAddress, adapter->macAddress);
    parsePorts(adapter->ports);
    resolveAddressIfAsked(record);
    addRecords(record, adapter->ports.count, records);
}

} // namespace pyx
