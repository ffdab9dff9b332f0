#include "export/common/network/IpLibrary.h"

#include "export/common/system/OsVersion.h"

#define BIND(library, entry) (library).bind(entry, #entry)

namespace pyx {

IpLibrary::IpLibrary() {
    BIND(winsock_, WSAStartup);
    BIND(winsock_, WSACleanup);
    BIND(winsock_, WSAGetLastError);
    BIND(winsock_, WSAIoctl);
    BIND(winsock_, socket);
    BIND(winsock_, closesocket);
    BIND(winsock_, bind);
    BIND(winsock_, connect);
    BIND(winsock_, send);
    BIND(winsock_, sendto);
    BIND(winsock_, recv);
    BIND(winsock_, recvfrom);
    BIND(winsock_, select);
    BIND(winsock_, ioctlsocket);
    BIND(winsock_, inet_addr);
    BIND(winsock_, inet_ntoa);
    BIND(winsock_, ntohl);
    BIND(winsock_, ntohs);
    BIND(winsock_, htons);
    BIND(winsock_, htonl);
    BIND(winsock_, getsockname);
    BIND(winsock_, gethostname);
    BIND(winsock_, gethostbyname);
    BIND(winsock_, gethostbyaddr);
    BIND(winsock_, setsockopt);
    BIND(winsock_, shutdown);
    BIND(winsock_, listen);
    BIND(winsock_, accept);
    BIND(winsock_, WSAAddressToStringA);
    BIND(winsock_, WSAStringToAddressA);

    if (OsVersion::getInstance().isXpOrLater()) {
        BIND(winsock_, getaddrinfo);
        BIND(winsock_, getnameinfo);
        BIND(winsock_, freeaddrinfo);
        BIND(ipHelper_.emplace("iphlpapi.dll"), GetAdaptersAddresses);
        codeOf([this] { BIND(*ipHelper_, GetExtendedTcpTable); });
    }

    const Library& icmp = ipHelper_ ? *ipHelper_ : icmp_.emplace("Icmp.dll");
    BIND(icmp, IcmpCreateFile);
    BIND(icmp, IcmpCloseHandle);
    BIND(icmp, IcmpSendEcho);

    CancelIoEx = findExport<decltype(CancelIoEx)>(GetModuleHandleA("kernel32"), "CancelIoEx");

    WSADATA details;
    if (const int error = WSAStartup(MAKEWORD(2, 0), &details))
        throw WinSockException("IpLibrary::IpLibrary() WSAStartup failed", error, __FILE__, __LINE__);
}

IpLibrary::~IpLibrary() {
    WSACleanup();
}

} // namespace pyx
