/*
 * Tests how the computer's own addresses, subnets, scopes and routes are read. LocalNetwork asks
 * the test bed's network, while Adapters and TwoSubnets replace single system calls through ip()
 * and supply made-up records. Adapters are numbered from 1 but addresses from 0, and a number
 * outside the range gives an empty optional.
 */
#include "export/common/network/IPConfiguration.h"

#include "export/common/network/IPConfigurationV4V6.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/TestBed.h"

#include <deque>

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Optional;
using Texts = IPConfiguration::Texts;

// The route query yields an index into the address list, which is turned into text here; value()
// throws if that index has no address.
std::string sourceFor(const std::string& destination) {
    IPConfiguration configuration;
    const auto index = configuration.getRouteAddressIndex(destination);
    return index ? configuration.getAddress(*index).value() : "none";
}

/// The test bed's own network: loopback and one cable.
using LocalNetwork = ComponentTest;

TEST_F(LocalNetwork, HasOneAdapterWithBothFamilies) {
    IPConfiguration configuration;
    EXPECT_EQ(configuration.getAdapterCount(), 1);
    const Texts addresses = configuration.getAdapterAddresses(1).value();
    EXPECT_THAT(addresses, testing::UnorderedElementsAre(computerAddress, computerAddress6,
                                                         testing::StartsWith("fe80")));
    // With a single adapter, the list over all adapters has the same order as its own, so index 2
    // is the last of three and index 3 is past the end.
    EXPECT_EQ(configuration.getAddress(2), addresses.at(2));
    EXPECT_FALSE(configuration.getAddress(3));

    std::string subnets;
    EXPECT_TRUE(configuration.getSubnetList(subnets));
    // Only the IPv4 address contributes a subnet, written as network and mask.
    EXPECT_EQ(subnets, "198.51.100.0:255.255.255.0");
}

TEST_F(LocalNetwork, NamesTheAddressFromWhichADestinationIsReached) {
    EXPECT_EQ(sourceFor("198.18.0.9"), computerAddress);
    EXPECT_EQ(sourceFor("2001:db8::9"), computerAddress6);
    EXPECT_EQ(sourceFor("printer6.test"), computerAddress6);
    // An address without a route, loopback, a name that does not resolve and an empty string all
    // have no source address.
    for (const char* destination : {"203.0.113.9", "2001:db8:1::9", "127.0.0.1", "mistyped.test", ""})
        EXPECT_EQ(sourceFor(destination), "none") << destination;

    // Link-local addresses exist on every link, so the destination needs the scope after the
    // percent sign to say which one is meant.
    const std::string scope = "%" + std::to_string(IPConfiguration().getScopeId(computerAddress6));
    EXPECT_THAT(sourceFor("fe80::9" + scope),
                testing::AllOf(testing::StartsWith("fe80"), testing::EndsWith(scope)));
}

TEST_F(LocalNetwork, BeforeXpEachHostAddressIsAnAdapter) {
    OsVersion::getInstance() = OsVersion(5, 0);
    IPConfiguration configuration;
    EXPECT_EQ(configuration.getAdapterCount(), 1);
    EXPECT_THAT(configuration.getAdapterAddresses(1), Optional(ElementsAre(computerAddress)));
    EXPECT_FALSE(configuration.getAdapterAddresses(0));
    EXPECT_FALSE(configuration.getAdapterAddresses(2));
    EXPECT_EQ(sourceFor("198.18.0.9"), computerAddress);
    EXPECT_EQ(sourceFor("203.0.113.9"), "none");

    // The same destination had no source under 5.0. Without a route query, the host's address is
    // the answer.
    OsVersion::getInstance() = OsVersion(4, 0); // cannot be asked for routes
    EXPECT_EQ(sourceFor("203.0.113.9"), computerAddress);
}

TEST_F(LocalNetwork, QueriesThatFailAnswerWithNothing) {
    ip().socket = [](int, int, int) { return INVALID_SOCKET; };
    // The buffer is reported as too small whatever its size, so a caller that retried without
    // limit would never return.
    ip().GetAdaptersAddresses = [](ULONG, ULONG, void*, auto*, ULONG*) -> ULONG {
        return ERROR_BUFFER_OVERFLOW;
    };
    IPConfiguration configuration;
    std::string subnets;
    EXPECT_FALSE(configuration.getSubnetList(subnets));
    EXPECT_FALSE(configuration.getRouteAddressIndex("198.18.0.9"));
    EXPECT_EQ(configuration.getAdapterCount(), 0);
    EXPECT_EQ(configuration.getScopeId(computerAddress6), 0u);
}

/// A computer with the adapters that a test gives it.
class Adapters : public ComponentTest {
protected:
    Adapters() {
        // The lambda below captures nothing, so it reaches the adapters of the current test
        // through this static pointer.
        served_ = &adapters_;
        ip().GetAdaptersAddresses = [](ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES* buffer,
                                       ULONG* size) -> ULONG {
            // The exchange stores the size needed and compares the size offered. A first call with
            // 0 bytes thus fails with ERROR_BUFFER_OVERFLOW, and a second with the reported size
            // succeeds. Only the first record is copied, since its Next pointer leads to the
            // others; a test must therefore add an adapter before it asks.
            if (std::exchange(*size, sizeof *buffer) < sizeof *buffer)
                return ERROR_BUFFER_OVERFLOW;
            *buffer = served_->front();
            return NO_ERROR;
        };
    }

    void add(IFTYPE type, const Texts& addresses, IF_OPER_STATUS status = IfOperStatusUp) {
        // The records point at one another, which works because a deque keeps its elements in
        // place when it grows at the end; a vector could move them.
        IP_ADAPTER_ADDRESSES* previous = adapters_.empty() ? nullptr : &adapters_.back();
        IP_ADAPTER_ADDRESSES& adapter = adapters_.emplace_back();
        if (previous)
            previous->Next = &adapter;
        adapter.IfType = type;
        adapter.OperStatus = status;
        // Points at the pointer to fill next: first the head of the adapter's list, then the Next
        // of each entry, so the addresses keep their order.
        auto** link = &adapter.FirstUnicastAddress;
        for (const std::string& text : addresses) {
            // The socket address is stored beside its entry because the entry only points to it.
            auto& [entry, address] = entries_.emplace_back();
            address = resolveSocketAddress(text, 0);
            entry.Address = {address.get(), address.size()};
            *std::exchange(link, &entry.Next) = &entry;
        }
    }

    IPConfigurationV4V6 configuration;

private:
    static inline const std::deque<IP_ADAPTER_ADDRESSES>* served_;
    std::deque<IP_ADAPTER_ADDRESSES> adapters_;
    std::deque<std::pair<IP_ADAPTER_UNICAST_ADDRESS, SocketAddress>> entries_;
};

TEST_F(Adapters, LoopbackAndTunnelsAreSkippedWhereverTheyStand) {
    add(IF_TYPE_SOFTWARE_LOOPBACK, {"127.0.0.1"});
    add(IF_TYPE_ETHERNET_CSMACD, {"2001:db8::7", "10.0.0.7"});
    add(IF_TYPE_TUNNEL, {"2001:db8:7::7"});
    add(IF_TYPE_ETHERNET_CSMACD, {"10.1.0.7"}, IfOperStatusDown);
    add(IF_TYPE_IEEE80211, {"10.2.0.7"});

    // Of five adapters, loopback and tunnel do not count. The others become 1, 2 and 3, so the
    // cable that is down keeps number 2 but has no addresses.
    EXPECT_EQ(configuration.getAdapterCount(), 3);
    EXPECT_FALSE(configuration.getAdapterAddresses(0));
    EXPECT_THAT(configuration.getAdapterAddresses(1), Optional(ElementsAre("2001:db8::7", "10.0.0.7")));
    EXPECT_THAT(configuration.getAdapterAddresses(2), Optional(IsEmpty()));
    EXPECT_THAT(configuration.getAdapterAddresses(3), Optional(ElementsAre("10.2.0.7")));
    EXPECT_FALSE(configuration.getAdapterAddresses(4));

    EXPECT_THAT(configuration.getAddresses(), ElementsAre("2001:db8::7", "10.0.0.7", "10.2.0.7"));
    EXPECT_TRUE(configuration.isLocalAddress("2001:db8::7"));
    // An address on an adapter that is down is not in the list, and so is not local.
    EXPECT_FALSE(configuration.isLocalAddress("10.1.0.7"));
}

TEST_F(Adapters, TheScopeIsThatOfTheAdapterWhichHoldsTheAddress) {
    add(IF_TYPE_ETHERNET_CSMACD, {"10.0.0.7"});
    // An adapter without IPv6 has scope 0.
    EXPECT_EQ(configuration.getScopeId("10.0.0.7"), 0u);

    add(IF_TYPE_ETHERNET_CSMACD, {"fe80::1%11", "2001:db8:1::7"});
    add(IF_TYPE_ETHERNET_CSMACD, {"2001:db8:2::7", "fe80::2%12"});
    add(IF_TYPE_ETHERNET_CSMACD, {"fe80::3%13"});
    // A global address carries no scope itself. It gets 11 from fe80::1%11 on the same adapter,
    // and the next adapter shows that the link-local address may also come second.
    EXPECT_EQ(configuration.getScopeId("2001:db8:1::7"), 11u);
    EXPECT_EQ(configuration.getScopeId("2001:db8:2::7"), 12u);
    EXPECT_EQ(configuration.getScopeId("fe80::2%12"), 12u);
}

/// A computer whose name has two addresses, the second of them on the last of many interfaces.
class TwoSubnets : public ComponentTest {
protected:
    TwoSubnets() {
        // Twenty records make a reply that may not fit a small first buffer, and the one that
        // matters stands at the very end.
        interfaces.assign(20, interfaceOf("127.0.0.1", "255.0.0.0"));
        interfaces.front() = interfaceOf("192.168.10.20", "255.255.255.0");
        interfaces.back() = interfaceOf("10.1.2.3", "255.255.240.0");

        ip().gethostbyname = [](const char*) {
            // Static, because the caller reads the list after the lambda has returned. The last
            // entry stays null to end it.
            static char* list[] = {nullptr, nullptr, nullptr};
            list[0] = reinterpret_cast<char*>(&interfaces.front().iiAddress.AddressIn.sin_addr);
            list[1] = reinterpret_cast<char*>(&interfaces.back().iiAddress.AddressIn.sin_addr);
            static hostent entry{nullptr, nullptr, AF_INET, sizeof(in_addr), list};
            return &entry;
        };
        ip().WSAIoctl = [](SOCKET, DWORD, void*, DWORD, void* out, DWORD room, DWORD* size, auto*, auto) {
            *size = interfaces.size() * sizeof(INTERFACE_INFO);
            // The size needed is already written, so the caller can come back with enough room.
            if (*size > room)
                return SOCKET_ERROR;
            std::ranges::copy(interfaces, static_cast<INTERFACE_INFO*>(out));
            return 0;
        };
    }

    static INTERFACE_INFO interfaceOf(const char* address, const char* mask) {
        INTERFACE_INFO record{};
        record.iiFlags = IFF_UP;
        record.iiAddress.AddressIn.sin_addr.s_addr = inet_addr(address);
        record.iiNetmask.AddressIn.sin_addr.s_addr = inet_addr(mask);
        return record;
    }

    static inline std::vector<INTERFACE_INFO> interfaces;
    IPConfigurationV4 configuration;
};

TEST_F(TwoSubnets, EachHostAddressHasTheMaskOfItsInterface) {
    std::string subnets;
    EXPECT_TRUE(configuration.getSubnetList(subnets));
    EXPECT_EQ(subnets, "192.168.10.0:255.255.255.0;10.1.0.0:255.255.240.0");

    EXPECT_EQ(configuration.getMask(1), 0xFFFFF000);
    EXPECT_EQ(configuration.getNetworkAddressText(1), "10.1.0.0");
    // The 12 host bits are all set: the third byte becomes 0 | 15 = 15 and the last 255.
    EXPECT_EQ(configuration.getBroadcastAddressText(1), "10.1.15.255");
    EXPECT_FALSE(configuration.getBroadcastAddressText(2));
    EXPECT_EQ(configuration.getHostPartMask(toIpv4Address("10.200.0.1")), 0xFFFu);
    EXPECT_EQ(configuration.getHostPartMask(toIpv4Address("192.168.11.1")), 0u);

    EXPECT_THAT(configuration.getAddresses(), ElementsAre("192.168.10.20", "10.1.2.3"));
    EXPECT_TRUE(configuration.isLocalAddress("10.1.2.3"));
    // A neighbour in the same subnet is not this computer.
    EXPECT_FALSE(configuration.isLocalAddress("10.1.2.4"));
}

TEST_F(TwoSubnets, AnAddressWhoseInterfaceIsDownIsPassedOver) {
    for (INTERFACE_INFO* down : {&interfaces.front(), &interfaces.back()}) {
        const std::string other =
            down == &interfaces.front() ? "10.1.0.0:255.255.240.0" : "192.168.10.0:255.255.255.0";
        down->iiFlags = 0;
        std::string subnets;
        // False means that the list is incomplete, yet the subnet that was found is still in it.
        EXPECT_FALSE(configuration.getSubnetList(subnets));
        EXPECT_EQ(subnets, other);
        // Restored so that the next round has exactly one interface down.
        down->iiFlags = IFF_UP;
    }
}

} // namespace
} // namespace pyx::test
