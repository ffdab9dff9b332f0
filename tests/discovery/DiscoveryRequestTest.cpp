#include "ip1/discovery/DiscoveryParameters.h"

#include "export/common/network/Ipv4.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/Module.h"

namespace pyx::test {
namespace {

using namespace testing;

std::uint32_t at(const char* dotted) {
    return parseDottedIpv4(dotted).value();
}

AddressRange range(const char* first, const char* last) {
    return {at(first), at(last)};
}

TEST(Subnets, HoldTheHostsAroundTheirAddress) {
    const auto hosts = [](const char* mask) { return Subnet{at("192.168.1.10"), at(mask)}.hosts(); };
    EXPECT_EQ(hosts("255.255.255.0"), range("192.168.1.1", "192.168.1.254"));
    EXPECT_EQ(hosts("255.255.255.252"), range("192.168.1.9", "192.168.1.10"));
    EXPECT_EQ(hosts("255.255.0.255"), range("192.168.0.1", "192.168.255.254"));
    EXPECT_EQ(hosts("0.0.0.0"), range("0.0.0.1", "255.255.255.254"));
    for (const char* tooNarrow : {"255.255.255.254", "255.255.255.255"})
        EXPECT_GT(hosts(tooNarrow).first, hosts(tooNarrow).last);
}

TEST(RangesText, AdmitsWhatItsWholeItemsHold) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"10.0.0.1-10.0.0.9;", true},
        {"10.0.0.9-200.0.0.0;", true},
        {"10.0.0.1-10.0.0.8;10.0.0.10-10.0.0.20;", false},
        {"10.0.0.1-10.0.0.2;10.0.0.9-10.0.0.9;", true},
        {"10.0.0.1-10.0.0.9", false},
        {"10.0.0.5;10.0.0.1-10.0.0.9;", false},
        {noRanges, false},
    };
    for (const auto& [text, admitted] : cases)
        EXPECT_EQ(isInRanges(text, at("10.0.0.9")), admitted) << text;
}

using Parameters = ComponentTest;

TEST_F(Parameters, SkipWhatNamesNoAddress) {
    registry.turnLogOn();
    const DiscoveryParameters parameters(elements({
        {"Subnets", "10.0.0.77:255.0.0.0;all_local;10.1.0.0;10.2.0.0:24;:;10.0.0.77:255.255.255.0;"},
        {"Ranges", "10.0.1.1-printer1.test;;10.0.2.1-10.0.2.5;10.0.3.1-;10.0.4.1-10.0.4.256;10.0.5.1"},
        {"Address", "printer1.test;nobody.test;;2001:DB8:0::9;198.51.100.201"},
    }));

    EXPECT_THAT(parameters.getSubnets(),
                ElementsAre(Pair("10.0.0.77", Subnet{at("10.0.0.77"), at("255.255.255.0")})));
    EXPECT_THAT(parameters.exportAddresses(), ElementsAre(Pair("10.0.0.0", range("10.0.0.0", "10.0.0.255"))));
    EXPECT_THAT(parameters.getRanges(), ElementsAre(Pair("10.0.2.1", range("10.0.2.1", "10.0.2.5"))));
    EXPECT_THAT(parameters.getAddresses(), ElementsAre("198.51.100.201", "2001:db8::9"));
    EXPECT_THAT(registry.log(), AllOf(HasSubstr("subnet 10.2.0.0:24"), HasSubstr("range 10.0.3.1-"),
                                      HasSubstr("address nobody.test")));
    EXPECT_TRUE(parameters.hasSkippedAreas());
}

TEST_F(Parameters, KnowTheLocalSubnets) {
    EXPECT_THAT(DiscoveryParameters(elements({{"Subnets", "ALL_LOCAL"}})).exportAddresses(),
                ElementsAre(Pair("198.51.100.0", range("198.51.100.0", "198.51.100.255"))));
}

TEST_F(Parameters, MeanABroadcastOverIpv4WithoutNamesUnlessTheySayOtherwise) {
    const DiscoveryParameters chosen(elements({{"DiscoveryMethod", "9200UnicastDiscoverer;slpDiscoverer;"},
                                               {"Transport", "ipv6"},
                                               {"ResolveAddresses", "2"}}));
    EXPECT_THAT(chosen.getDiscoveryMethods(), ElementsAre("9200UnicastDiscoverer", "slpDiscoverer"));
    EXPECT_FALSE(chosen.hasDiscoveryMethod("slp"));
    EXPECT_TRUE(chosen.isIpv6());
    EXPECT_TRUE(DiscoveryParameters::getResolveAddresses());

    const DiscoveryParameters plain("");
    EXPECT_THAT(plain.getDiscoveryMethods(), ElementsAre("9200BroadcastDiscoverer"));
    EXPECT_FALSE(plain.isIpv6());
    EXPECT_FALSE(plain.hasSkippedAreas());
    EXPECT_FALSE(DiscoveryParameters::getResolveAddresses());
}

} // namespace
} // namespace pyx::test
