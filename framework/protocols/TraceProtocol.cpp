#include "framework/protocols/TraceProtocol.h"

#include "export/common/settings/Settings.h"
#include "export/common/system/Owned.h"
#include "framework/protocols/TraceFormat.h"
#include "framework/variables/VariableAccess.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr DwordSetting tracePrintData{sections::settings, "TracePrintData", 0};
constexpr DwordSetting traceScanData{sections::settings, "TraceScanData", 0};

} // namespace

TraceProtocol::TraceProtocol(const std::string& transportString) {
    const std::optional<std::string> portName = findString(transportString, vars::portname);
    printTrace_ = tracePrintData.read() != 0 && portName;
    scanTrace_ = traceScanData.read() != 0 && portName;
    if (portName && (printTrace_ || scanTrace_))
        fileName_ = "c:\\" + toFileName(*portName) + (scanTrace_ ? ".raw" : ".prn");
}

void TraceProtocol::doWrite(Data& data) {
    if (!printTrace_)
        return passDown(data);

    const Data copy(data); // side B may consume what it takes
    passDown(data);
    if (!appendToFile(copy.bytes().first(std::min(data.getBytesWritten(), copy.getLength()))))
        turnPrintTraceOff();
}

void TraceProtocol::doAccept(Data& data) {
    const Bytes payloads = scanTrace_ ? scanPayloadsOf(data.bytes()) : Bytes(); // before side A consumes them
    passUp(data);
    if (!appendToFile(payloads))
        turnScanTraceOff();
}

bool TraceProtocol::appendToFile(ByteView bytes) const {
    if (bytes.empty())
        return true;
    const OwnedHandle file =
        ownFile(CreateFileA(fileName_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return true;
}

} // namespace pyx
