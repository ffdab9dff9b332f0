#pragma once

#include "export/common/system/BasicDll.h"
#include "export/common/threads/Singleton.h"

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include <optional>

namespace pyx {

/// Winsock, IP Helper and ICMP, bound at run time. The module links against none of them and calls
/// them through this table alone. Winsock is started for as long as the table exists.
class IpLibrary : public Singleton<IpLibrary> {
public:
    IpLibrary();
    ~IpLibrary();

    decltype(&::WSAStartup) WSAStartup = nullptr;
    decltype(&::WSACleanup) WSACleanup = nullptr;
    decltype(&::WSAGetLastError) WSAGetLastError = nullptr;
    decltype(&::WSAIoctl) WSAIoctl = nullptr;
    decltype(&::socket) socket = nullptr;
    decltype(&::closesocket) closesocket = nullptr;
    decltype(&::bind) bind = nullptr;
    decltype(&::connect) connect = nullptr;
    decltype(&::send) send = nullptr;
    decltype(&::sendto) sendto = nullptr;
    decltype(&::recv) recv = nullptr;
    decltype(&::recvfrom) recvfrom = nullptr;
    decltype(&::select) select = nullptr;
    decltype(&::ioctlsocket) ioctlsocket = nullptr;
    decltype(&::inet_addr) inet_addr = nullptr;
    decltype(&::inet_ntoa) inet_ntoa = nullptr;
    decltype(&::ntohl) ntohl = nullptr;
    decltype(&::ntohs) ntohs = nullptr;
    decltype(&::htons) htons = nullptr;
    decltype(&::htonl) htonl = nullptr;
    decltype(&::getsockname) getsockname = nullptr;
    decltype(&::gethostname) gethostname = nullptr;
    decltype(&::gethostbyname) gethostbyname = nullptr;
    decltype(&::gethostbyaddr) gethostbyaddr = nullptr;
    decltype(&::setsockopt) setsockopt = nullptr;
    decltype(&::shutdown) shutdown = nullptr;
    decltype(&::listen) listen = nullptr;
    decltype(&::accept) accept = nullptr;
    decltype(&::WSAAddressToStringA) WSAAddressToStringA = nullptr;
    decltype(&::WSAStringToAddressA) WSAStringToAddressA = nullptr;

    // Null before Windows XP.
    decltype(&::getaddrinfo) getaddrinfo = nullptr;
    decltype(&::getnameinfo) getnameinfo = nullptr;
    decltype(&::freeaddrinfo) freeaddrinfo = nullptr;
    decltype(&::GetAdaptersAddresses) GetAdaptersAddresses = nullptr;

    decltype(&::IcmpCreateFile) IcmpCreateFile = nullptr;
    decltype(&::IcmpCloseHandle) IcmpCloseHandle = nullptr;
    decltype(&::IcmpSendEcho) IcmpSendEcho = nullptr;

    // Null before the second service pack of Windows XP.
    decltype(&::GetExtendedTcpTable) GetExtendedTcpTable = nullptr;

    // Null before Windows Vista.
    decltype(&::CancelIoEx) CancelIoEx = nullptr;

private:
    using Library = BasicDll<DllHandler>;

    // Freed from the bottom up.
    std::optional<Library> icmp_;
    std::optional<Library> ipHelper_;
    Library winsock_{"ws2_32.dll"};
};

/// For call sites: `ip().send(...)`.
inline IpLibrary& ip() {
    return IpLibrary::getInstance();
}

} // namespace pyx
