#include <Ip1Transport.h>

#include "export/common/log/Log.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/discovery/Ip1Discoverers.h"
#include "ip1/entry/Firewall.h"
#include "ip1/entry/TransportSingleton.h"

#include <cstring>

using namespace pyx;

namespace {

constexpr std::uint32_t winsockFailure = 10000;

std::uint32_t copyText(const char* text, char* buffer, std::uint32_t size, std::uint32_t* needed) {
    const auto length = static_cast<std::uint32_t>(std::strlen(text) + 1);
    if (needed)
        *needed = length;
    if (!buffer || size < length)
        return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(buffer, text, length);
    return ERROR_SUCCESS;
}

/// Null only if the singleton cannot be made.
template <class T>
T* instanceForHost() {
    codeOf([] { T::getInstance(); });
    return T::findInstance();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        moduleHandle = module;
    }
    return TRUE;
}

std::uint32_t TransportInitialize() {
    const ScopedLock lock = TransportSingleton::holdStill();
    try {
        TransportSingleton::getInstance();
        LOG_DETAIL(ip1Transport, "TransportInitialize()");
        addFirewallException();
        return ERROR_SUCCESS;
    } catch (const WinSockException&) {
        return winsockFailure;
    } catch (...) {
        return codeOfCurrentException();
    }
}

std::uint32_t TransportUninitialize() {
    const ScopedLock lock = TransportSingleton::holdStill();
    LOG_DETAIL(ip1Transport, "TransportUnitialize");
    codeOf(TransportSingleton::destroyInstance);
    return ERROR_SUCCESS;
}

std::uint32_t TransportGetName(char* buffer, std::uint32_t size, std::uint32_t* needed) {
    LOG_SCOPE(trace, ip1Transport, "TransportGetName");
    return trace.setResult(copyText("IPv4", buffer, size, needed));
}

std::uint32_t TransportGetInfo(char* buffer, std::uint32_t size, std::uint32_t* needed) {
    constexpr char info[] =
        "<Transport>TRANSPORT_IPv4</Transport><TransportType>NETWORK_TRANSPORT</TransportType>";
    LOG_SCOPE(trace, ip1Transport, "TransportGetInfo()");
    return trace.setResult(copyText(info, buffer, size, needed));
}

std::uint32_t TransportInstall() {
    const ScopedLock lock = TransportSingleton::holdStill();
    LOG_DETAIL(ip1Transport, "TransportInstall()");
    return ERROR_SUCCESS;
}

std::uint32_t TransportUninstall() {
    const ScopedLock lock = TransportSingleton::holdStill();
    LOG_DETAIL(ip1Transport, "TransportUninstall()");
    codeOf(removeFirewallException);
    return ERROR_SUCCESS;
}

ConnectionManager* TransportGetConnectionManager() {
    return instanceForHost<Ip1ConnectionManager>();
}

VisitorManager* TransportGetVisitorManager() {
    return instanceForHost<Ip1VisitorManager>();
}

Discoverer* TransportGetDiscoverer() {
    return instanceForHost<Ip1Discoverers>();
}
