#include "ip1/connections/print/Ip1NonBlockingWriter.h"

#include "export/common/log/Log.h"
#include "export/common/network/NameCache.h"
#include "export/common/settings/Settings.h"
#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/HcpLibrary.h"
#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {
namespace {

constexpr DwordSetting nbwTimeout{sections::ip1Settings, "NbwTimeout", 180'000};

std::vector<std::string> listPorts(const HcpLibrary& library, const std::string& transportString) {
    const std::optional<std::string> address = findString(transportString, vars::address);
    if (!address)
        return {};
    const std::string subnet = HcpLibrary::subnetOf(NameCache::getInstance().resolve(*address));
    return library
        .find(makeElement(HcpLibrary::remoteSubnets, subnet) + makeElement(HcpLibrary::unicast, "1"))
        .records;
}

/// The records count their ports from 1, port numbers from 0. A port without a record is not known to be
/// empty.
bool isPortEmpty(const std::vector<std::string>& records, std::uint32_t portNumber) {
    for (const std::string& record : records) {
        std::string port;
        std::string deviceId;
        if (getElement(record, "ADAPTERPORT", port) &&
            parseLeadingDecimal(port) == std::int64_t{portNumber} + 1)
            return !getElement(record, "1284STRID", deviceId) || deviceId == "Unknown";
    }
    return false;
}

} // namespace

Ip1NonBlockingWriter::Ip1NonBlockingWriter(std::string transportString)
    : transportString_(std::move(transportString)) {
    setTimeout(nbwTimeout.read());
}

void Ip1NonBlockingWriter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1NonBlockingWriter, *this);
}

void Ip1NonBlockingWriter::doWrite(Data& data) {
    LOG_SCOPE(trace, ip1Transport, "Ip1NonBlockingWriter::doWrite()");
    NonBlockingWriter::doWrite(data);
    // The device is not to blame for another caller's job, nor for a close of the host's own.
    if (data.getStatus() == ERROR_SUCCESS || data.getStatus() == ERROR_BUSY ||
        data.getStatus() == ERROR_OPERATION_ABORTED)
        return;

    LOG_DETAIL(ip1Transport, "Start an HcpDiscoverer");
    codeOf([&] { // a check that cannot be made leaves the write with its own failure
        if (isDeviceMissing()) {
            LOG_DETAIL(ip1Transport, "Device not detected on this port");
            data.setStatus(ERROR_DEVICE_NOT_CONNECTED);
        }
    });
}

bool Ip1NonBlockingWriter::isDeviceMissing() const {
    const HcpLibrary library;
    const auto initialize = library.getProcAddress<HcpLibrary::LifetimeCall>("Initialize");
    const auto uninitialize = library.getProcAddress<HcpLibrary::LifetimeCall>("Uninitialize");

    std::vector<std::string> records;
    initialize();
    codeOf([&] { records = listPorts(library, transportString_); });
    uninitialize();

    for (const std::string& record : records)
        LOG_DETAIL(ip1Transport, "Discovered device = " << record);
    const auto portNumber = findPort(transportString_, vars::portNumber, 0);
    return portNumber && isPortEmpty(records, *portNumber);
}

} // namespace pyx
