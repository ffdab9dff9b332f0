#include "ip1/discovery/refiners/Ip1NpaRefiner.h"

#include "export/common/log/Log.h"
#include "export/common/network/SocketAddress.h"
#include "export/common/system/OsVersion.h"
#include "export/common/text/Text.h"
#include "framework/commands/InterpreterManager.h"
#include "framework/commands/NpaComponents.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/npa/RefinerVisitors.h"
#include "ip1/discovery/refiners/Filters.h"
#include "ip1/discovery/refiners/Ipv6HcpRefiner.h"

#include <algorithm>
#include <span>

namespace pyx {
namespace {

namespace model {
constexpr std::uint16_t vel3 = 0x80;
constexpr std::uint16_t vel1 = 0x81;
constexpr std::uint16_t k473m = 0x82;
constexpr std::uint16_t k471m = 0x83;
} // namespace model

constexpr char inProcessResponse[] = "Ip1NpaRefiner::processResponse()";

void releaseVisitor(Visitor* visitor) {
    Ip1VisitorManager::getInstance().releaseVisitor(visitor);
}

void logVariables(const NpaAdapter& adapter) {
    LOG_DETAIL(ip1Discovery, "macAddress= " << adapter.macAddress);
    LOG_DETAIL(ip1Discovery, "adapterName=" << adapter.name);
    LOG_DETAIL(ip1Discovery, "numPorts= " << adapter.claimedPortCount);
    LOG_DETAIL(ip1Discovery, "portStruct= " << bytesToHex(adapter.ports.bytes));
    LOG_DETAIL(ip1Discovery, "adapterModel= " << toString(adapter.model, 16));
    LOG_DETAIL(ip1Discovery, "adapterCapabilities_= " << toString(adapter.capabilities, 16));
    if (adapter.oem)
        LOG_DETAIL(ip1Discovery, "oemVersion_= " << toString(*adapter.oem, 16));
    if (adapter.oemIsEmpty)
        LOG_DETAIL(ip1Discovery, "OEM Byte not found");
}

/// The variables of every part, as one answer. A part that is no such reply adds none.
std::string readAnswer(Command& command, std::span<const Data> parts) {
    std::string variables;
    for (const Data& part : parts) {
        if (command.parseResponse(part) == status::success)
            variables += command.getResponse();
    }
    return variables;
}

bool isReachedOverIpv6(const std::string& record) {
    return resolveSocketAddress(findString(record, vars::address).value_or(""), 0).getFamily() == AF_INET6;
}

bool isOfThisEdition(const NpaAdapter& adapter) {
    std::string brandText = adapter.name;
    if (adapter.oem) {
        const Brand brand = Brand::of(*adapter.oem);
        LOG_DETAIL(ip1Discovery, inProcessResponse << " " << brand.nameInLog << " branded adapter found");
        brandText = brand.text;
    }
    const bool matches = Localize::getInstance().isDeviceOfEdition(brandText);
    LOG_DETAIL(ip1Discovery, inProcessResponse << (matches ? " Oem match succeeded" : " Oem match failed"));
    return matches;
}

} // namespace

std::vector<std::uint16_t> Ip1NpaRefiner::loadFilters() {
    std::vector<std::uint16_t> refused;
    if (filters::vel1.read())
        refused.push_back(model::vel1);
    if (filters::vel3.read())
        refused.push_back(model::vel3);
    const std::uint32_t k471m = filters::k471m.read();
    if (filters::k473m(k471m).read())
        refused.push_back(model::k473m);
    if (k471m)
        refused.push_back(model::k471m);
    return refused;
}

std::uint32_t Ip1NpaRefiner::doRefine(std::string& rawResponse, Records& records) {
    if (findString(rawResponse, vars::refiner) != names::npaRefiner)
        return ERROR_SUCCESS;
    LOG_SCOPE(trace, ip1Discovery, "Ip1NpaRefiner::doRefine()");
    const OwnedCommand command =
        InterpreterManager::getInstance().makeCommand(makeAdapterVariableQuery(NpaAdapter::wanted));
    LOG_IN_SCOPE(trace, " ipAddress being refined=" << findString(rawResponse, vars::address).value_or(""));

    const Owned<Visitor*, releaseVisitor> request(
        Ip1VisitorManager::getInstance().doGetVisitor(names::bidiDataVisitor));
    Ip1GetUdpPortVisitor answeringPort;
    if (const auto answer = query(names::refiner, rawResponse, *command, *request, &answeringPort)) {
        std::string record = rawResponse;
        VariableAccess::setLong(record, vars::udpPort, answeringPort.getUdpPort());
        processResponse(readAnswer(*command, *answer), std::move(record), records);
    } else if (request->getStatus() == ERROR_TIMEOUT) {
        LOG_IN_SCOPE(trace, " NpaRefiner timed-out");
    }
    return trace.setResult(request->getStatus());
}

void Ip1NpaRefiner::processResponse(const std::string& response, std::string record, Records& records) {
    if (response.empty())
        return;
    const NpaAdapter adapter = NpaAdapter::decode(response);
    logVariables(adapter);

    const Verdict verdict = judge(adapter, record);
    if (verdict == Verdict::served)
        addRecordsOf(adapter, record, records);
    else if (verdict == Verdict::unsupported)
        reportUnsupportedDevice(record);
}

Ip1NpaRefiner::Verdict Ip1NpaRefiner::judge(const NpaAdapter& adapter, const std::string& record) const {
    if (!adapter.supportsBidi())
        return unsupported("This adapter does not support bidi.");
    if (!adapter.printsOverIpv6() && isReachedOverIpv6(record))
        return unsupported("This IPv6 adapter does not support 9400 printing.");
    if (!filters::filtering.read())
        return Verdict::served;
    return adapter.isExternal() ? judgeExternal(adapter) : judgeInternal(adapter);
}

Ip1NpaRefiner::Verdict Ip1NpaRefiner::judgeExternal(const NpaAdapter& adapter) const {
    LOG_DETAIL(ip1Discovery, "ENA");
    if (std::ranges::count(refusedModels_, adapter.model) > 0)
        return unsupported("This ENA is not supported in this build.");
    return Verdict::served;
}

Ip1NpaRefiner::Verdict Ip1NpaRefiner::judgeInternal(const NpaAdapter& adapter) {
    LOG_DETAIL(ip1Discovery, "INA");
    if (filters::oem.read() && !isOfThisEdition(adapter))
        return Verdict::otherBrand;

    const bool olderAreServed =
        filters::legacyDeviceSupportInVista.read() && OsVersion::getInstance().isVistaOrLater();
    if (filters::ambrel2.read() && !olderAreServed && !adapter.isCurrentGeneration())
        return unsupported("This INA is not supported in this build.");
    return Verdict::served;
}

Ip1NpaRefiner::Verdict Ip1NpaRefiner::unsupported(const char* reason) {
    LOG_DETAIL(ip1Discovery, reason);
    return Verdict::unsupported;
}

void Ip1NpaRefiner::addRecordsOf(const NpaAdapter& adapter, std::string& record, Records& records) {
    // That refiner's own turn comes too late: the records made here end the round.
    if (Ipv6HcpRefiner* ipv6Refiner = Ipv6HcpRefiner::findInstance())
        ipv6Refiner->doRefine(record, records);

    VariableAccess::storeString(record, vars::macAddress, adapter.macAddress);
    VariableAccess::setString(record, vars::adapterModelName, adapter.name);
    decodePorts(adapter.ports);
    resolveAddressIfAsked(record);

    const auto list = findString(record, vars::ipv6Addresses);
    if (!list) {
        addRecords(record, adapter.ports.count, records);
        return;
    }
    VariableAccess::removeVariable(record, vars::ipv6Addresses);
    LOG_DETAIL(ip1Discovery, "List of addresses = " << *list);
    for (std::size_t begin = 0, end = 0; (end = list->find(';', begin)) != std::string::npos;
         begin = end + 1) {
        const std::string address = list->substr(begin, end - begin);
        LOG_DETAIL(ip1Discovery, "Address to create TS string = " << address);
        VariableAccess::setString(record, vars::address, address);
        addRecords(record, adapter.ports.count, records);
    }
    LOG_DETAIL(ip1Discovery, "Number of TS being created is " << records.size());
}

} // namespace pyx
