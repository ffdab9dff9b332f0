/*
 * Checks socket addresses, the arithmetic on IPv4 masks, and the lookups between names and
 * addresses. The resolver tests run twice, as Windows 5.0 and as 5.1, and expect the same answers
 * from both. Names such as printer1.test must resolve to fixed addresses in the test network. The
 * version is set before the first lookup of a test, since it decides which functions are used.
 */
#include "export/common/network/SocketAddress.h"

#include "tests/support/ComponentTest.h"

namespace pyx::test {
namespace {

using Addresses = ComponentTest;

TEST_F(Addresses, CopyingAndComparingCoverAllOfAnIpv6Address) {
    const SocketAddress original = resolveSocketAddress("2001:db8::1:2", 9100);
    SocketAddress copy;
    copy = original;
    EXPECT_EQ(copy.toString(), "2001:db8::1:2");
    EXPECT_EQ(copy.getPort(), 9100);
    EXPECT_EQ(copy.getIpv4Address(), 0u);
    EXPECT_EQ(copy, original);

    // The last group of an IPv6 address lies at bytes 22 and 23 of its structure, beyond the 16
    // bytes of a plain sockaddr. Comparing or copying just those 16 would miss this difference.
    EXPECT_NE(original, resolveSocketAddress("2001:db8::1:3", 9100));
    EXPECT_NE(original, resolveSocketAddress("2001:db8::1:2", 9101));
    EXPECT_TRUE(original.isSameHost(resolveSocketAddress("2001:db8::1:2", 9101)));
}

TEST_F(Addresses, AScopeIsKeptAndTellsLinksApart) {
    const SocketAddress scoped = resolveSocketAddress("fe80::9%2", 9100);
    EXPECT_EQ(scoped.toString(), "fe80::9%2");
    EXPECT_FALSE(scoped.isSameHost(resolveSocketAddress("fe80::9%1", 9100)));
    // An address without a scope matches the same address on any link; two scopes that are both
    // given must agree.
    EXPECT_TRUE(scoped.isSameHost(resolveSocketAddress("fe80::9", 9100)));
}

TEST_F(Addresses, BeforeXpTheyAreNumericAndIpv4) {
    EXPECT_EQ(resolveSocketAddress("printer1.test", 80).toString(), "198.51.100.201");
    EXPECT_EQ(SocketAddress(std::int16_t{AF_INET6}, 0).toString(), "::");

    OsVersion::getInstance() = OsVersion(5, 0);
    EXPECT_FALSE(resolveSocketAddress("printer1.test", 80).isResolved());
    EXPECT_FALSE(resolveSocketAddress("2001:db8::2", 80).isResolved());
    // Without IPv6 the requested family is replaced, and the empty address is the IPv4 one.
    EXPECT_EQ(SocketAddress(std::int16_t{AF_INET6}, 0).toString(), "0.0.0.0");
}

TEST_F(Addresses, SubnetArithmetic) {
    EXPECT_EQ(toIpv4Address("192.168.0.1"), 0xC0A80001);
    EXPECT_EQ(toIpv4Address("printer1.test"), 0xFFFFFFFF);
    EXPECT_EQ(toIpv4Address(""), 0xFFFFFFFF);
    // The mask leaves ten host bits, two of them in the third byte: 10 | 3 is 11, and the last
    // byte becomes 255.
    EXPECT_EQ(getBroadcastAddress("192.168.10.20", "255.255.252.0"), "192.168.11.255");

    // The bits from the first zero downwards count as host bits, and two addresses are taken off:
    // 2^8 - 2 is 254, and a full mask gives 1 - 2 = -1. In 0xFFFF00FF the first zero follows 16
    // ones, so the later ones are ignored and 2^16 - 2 remains.
    const std::pair<std::uint32_t, std::int64_t> hostCounts[] = {
        {0xFFFFFF00, 254}, {0xFFFFFFFE, 0}, {0xFFFFFFFF, -1}, {0, 0xFFFFFFFE}, {0xFFFF00FF, 65534}};
    for (const auto& [mask, count] : hostCounts)
        EXPECT_EQ(hostCountFromMask(mask), count) << toDottedIpv4(mask);

    // The borders of the address classes: the end of A, the start of B, the end of C, and the
    // first address beyond, which has no default mask.
    const std::pair<std::uint32_t, std::uint32_t> classMasks[] = {
        {0x7FFFFFFF, 0xFF000000}, {0x80000000, 0xFFFF0000}, {0xDFFFFFFF, 0xFFFFFF00}, {0xE0000000, 0}};
    for (const auto& [address, mask] : classMasks)
        EXPECT_EQ(defaultMaskOf(address), mask) << toDottedIpv4(address);
}

/// On Windows 2000, whose table lacks the newer resolver, and on XP.
class Resolver : public ComponentTest, public testing::WithParamInterface<DWORD> {
protected:
    Resolver() { OsVersion::getInstance() = OsVersion(5, GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Windows5, Resolver, testing::Values(0, 1));

TEST_P(Resolver, GoesFromNameToAddressAndBack) {
    std::string address, name;
    EXPECT_TRUE(lookUpAddress("printer2.test", address));
    EXPECT_EQ(address, "198.51.100.202");
    EXPECT_TRUE(lookUpHostName(address, name));
    EXPECT_EQ(name, "printer2.test");
    EXPECT_EQ(resolveSocketAddress(address, 9100), SocketAddress(0xC63364CA, 9100));
}

TEST_P(Resolver, FindsNothingForAnUnknownNameOrForNone) {
    // The third text is not empty but holds a single null character, so a test for an empty string
    // alone would let it through.
    for (const std::string& text : {std::string("mistyped.test"), std::string(), std::string(1, '\0')}) {
        std::string output = "untouched";
        EXPECT_FALSE(lookUpAddress(text, output)) << text;
        EXPECT_FALSE(lookUpHostName(text, output)) << text;
        EXPECT_EQ(output, "untouched");
        EXPECT_EQ(resolveSocketAddress(text, 9100).getFamily(), AF_UNSPEC) << text;
    }
}

TEST_P(Resolver, TheCacheKeepsTheLastNameTypedForAnAddress) {
    NameCache& cache = NameCache::getInstance();
    const std::string address = "198.51.100.201";
    std::string name;
    EXPECT_EQ(cache.resolve(address), address);
    EXPECT_FALSE(cache.findName(address, name));

    for (const char* typed : {"printer1.test", "PRINTER1.test"}) {
        EXPECT_EQ(cache.resolve(typed), address);
        // Resolving the bare address must not wipe out the name remembered for it. The second
        // round then shows that a new spelling replaces the old one.
        cache.resolve(address);
        EXPECT_TRUE(cache.findName(address, name));
        EXPECT_EQ(name, typed);
    }
}

} // namespace
} // namespace pyx::test
