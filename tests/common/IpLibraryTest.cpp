/*
 * Exercises the function table that ip() hands out and the pingAddress built on it. The first
 * tests tear the table down with IpLibrary::destroyInstance and watch Winsock and Icmp.dll come
 * and go with it, once under a pretended Windows 5.0. The Ping tests put a stub into the table
 * instead and choose its reply through static members.
 */
#include "export/common/network/IpLibrary.h"

#include "export/common/network/Ping.h"
#include "tests/support/ComponentTest.h"

namespace pyx::test {
namespace {

using NetworkLibraries = ComponentTest;

constexpr char farEnd[] = "198.51.100.2";

TEST_F(NetworkLibraries, WinsockRunsAsLongAsTheTableExists) {
    // Until Winsock is started, socket() yields INVALID_SOCKET and closesocket() fails on it, so
    // the probe needs no state and leaves no socket open.
    const auto isRunning = [] { return closesocket(socket(AF_INET, SOCK_DGRAM, 0)) == 0; };
    for (int round = 0; round < 2; ++round) {
        ip();
        EXPECT_TRUE(isRunning());
        IpLibrary::destroyInstance();
        EXPECT_FALSE(isRunning());
    }
}

TEST_F(NetworkLibraries, PingComesFromIcmpDllOnlyBeforeXp) {
    EXPECT_TRUE(pingAddress(farEnd));
    EXPECT_EQ(GetModuleHandleA("Icmp.dll"), nullptr);

    IpLibrary::destroyInstance();
    // Set between destroying the table and its next use, because the version is consulted while
    // the new table is filled.
    OsVersion::getInstance() = OsVersion(5, 0);
    EXPECT_TRUE(pingAddress(farEnd));
    EXPECT_NE(GetModuleHandleA("Icmp.dll"), nullptr);
    EXPECT_FALSE(ip().getaddrinfo || ip().getnameinfo || ip().freeaddrinfo || ip().GetAdaptersAddresses);

    IpLibrary::destroyInstance();
    EXPECT_EQ(GetModuleHandleA("Icmp.dll"), nullptr);
}

/// Stands in for the network's answer to an echo request.
class Ping : public ComponentTest {
protected:
    Ping() {
        requests = 0;
        // A lambda without captures converts to the plain function pointer of the table, which is
        // why its inputs and its counter are static.
        ip().IcmpSendEcho = [](HANDLE, IPAddr, void*, WORD, auto*, void* buffer, DWORD, DWORD) {
            ++requests;
            static_cast<ICMP_ECHO_REPLY*>(buffer)->Status = status;
            return replies;
        };
    }

    static inline int requests;
    static inline DWORD replies;
    static inline ULONG status;
};

TEST_F(Ping, OnlyAnEchoIsAnAnswer) {
    const auto answeredBy = [](DWORD count, ULONG firstStatus) {
        replies = count;
        status = firstStatus;
        return pingAddress(farEnd);
    };
    EXPECT_TRUE(answeredBy(1, IP_SUCCESS));
    EXPECT_FALSE(answeredBy(0, IP_SUCCESS));
    EXPECT_FALSE(answeredBy(1, IP_DEST_HOST_UNREACHABLE));
}

TEST_F(Ping, SendsNothingToATextThatIsNoDottedAddress) {
    for (const char* text : {"", "devices.test", "2001:db8::2", "198.51.100", "198.51.100.256", "3325256706"})
        EXPECT_FALSE(pingAddress(text)) << text;
    EXPECT_EQ(requests, 0);
}

} // namespace
} // namespace pyx::test
