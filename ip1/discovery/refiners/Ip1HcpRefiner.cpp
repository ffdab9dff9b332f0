#include "ip1/discovery/refiners/Ip1HcpRefiner.h"

#include "export/common/log/Log.h"
#include "export/common/text/Elements.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/DeviceHandles.h"
#include "ip1/discovery/refiners/Filters.h"
#include "ip1/discovery/refiners/HcpDevice.h"

namespace pyx {
namespace {

constexpr char inDoRefine[] = "Ip1HcpRefiner::doRefine()";

std::string makeSearchRequest(const std::string& rawResponse) {
    std::string request;
    for (const char* name : {HcpLibrary::remoteSubnets, HcpLibrary::localSubnets, HcpLibrary::unicast}) {
        if (std::string value; getElement(rawResponse, name, value))
            setElement(request, name, value);
    }
    return request;
}

} // namespace

std::uint32_t Ip1HcpRefiner::doRefine(std::string& rawResponse, Records& records) {
    LOG_DETAIL(ip1Discovery, inDoRefine);
    if (findString(rawResponse, vars::refiner) != names::hcpRefiner)
        return ERROR_SUCCESS;
    if (const std::uint32_t failure = loadLibrary())
        return failure;

    const bool resolveAddresses = findLong(rawResponse, vars::resolveAddresses).value_or(0) != 0;
    const auto scanners =
        library().find(makeSearchRequest(rawResponse), makeElement("twain_supported", "true"));
    for (const std::string& deviceText : scanners.records) {
        LOG_DETAIL(ip1Discovery, inDoRefine << " HcpPacket=" << deviceText);
        if (!filters::oem.read() || isOfThisEdition(deviceText))
            records.push_back(makeRecord(deviceText, resolveAddresses));
        else
            LOG_DETAIL(ip1Discovery, inDoRefine << " Oem match failed");
    }
    return scanners.result;
}

std::string Ip1HcpRefiner::makeScannerModel(const std::string& deviceText) {
    return HcpDevice(deviceText).getScannerModel();
}

bool Ip1HcpRefiner::isOfThisEdition(const std::string& deviceText) {
    const auto oem = HcpDevice(deviceText).getOem();
    const std::string brandText = oem ? std::string(Brand::of(*oem).text) : makeScannerModel(deviceText);
    if (oem && brandText.empty())
        LOG_DETAIL(ip1Discovery, "Generic branded adapter found.");
    return Localize::getInstance().isDeviceOfEdition(brandText);
}

std::string Ip1HcpRefiner::makeRecord(const std::string& deviceText, bool resolveAddress) {
    const HcpDevice device(deviceText);
    std::string record;
    VariableAccess::setString(record, vars::address, device.getAddress());
    if (resolveAddress)
        useHostName(record);
    VariableAccess::storeString(record, vars::macAddress, device.getMacAddress());
    VariableAccess::storeString(record, vars::scannerModel, makeScannerModel(deviceText));
    VariableAccess::storeString(record, vars::device, "ZhkScanner");
    VariableAccess::storeString(record, vars::transport, names::ipv4);

    std::uint32_t handle = 0;
    DeviceHandles::getInstance().get(
        DeviceHandles::makeKey(device.getAddress(), device.getMacAddress(), "scan"), handle);
    VariableAccess::storeLong(record, vars::handle, handle);
    return record;
}

} // namespace pyx
