#include "export/common/network/Ping.h"

#include "export/common/network/IpLibrary.h"
#include "export/common/network/Ipv4.h"

namespace pyx {
namespace {

constexpr DWORD echoTimeout = 4000;

void closeIcmp(HANDLE icmp) {
    if (icmp != INVALID_HANDLE_VALUE)
        ip().IcmpCloseHandle(icmp);
}

} // namespace

bool pingAddress(const std::string& address) {
    const auto host = parseDottedIpv4(address);
    if (!host)
        return false;
    const Owned<HANDLE, closeIcmp> icmp(ip().IcmpCreateFile());
    if (icmp.get() == INVALID_HANDLE_VALUE)
        return false;

    struct {
        ICMP_ECHO_REPLY reply;
        std::uint8_t roomForAnErrorMessage[8];
    } buffer{};
    const DWORD replies = ip().IcmpSendEcho(icmp.get(), ip().htonl(*host), nullptr, 0, nullptr, &buffer,
                                            sizeof buffer, echoTimeout);
    return replies > 0 && buffer.reply.Status == IP_SUCCESS;
}

} // namespace pyx
