#include "tests/support/HcpStandIn.h"
#include "tests/system/DiscoveryTest.h"

#include <process.h>

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string resolveAddresses = elements({{"ResolveAddresses", "1"}});
const std::string overIpv6 = elements({{"Transport", "IPv6"}});

/// How every record of a printer's port ends. Handles are counted from the first that is given out.
std::string port(const std::string& queue, const std::string& name, int number, int handle) {
    return elements({{"QueueNumber", queue},
                     {"PortType", name},
                     {"PortNumber", std::to_string(number)},
                     {"Transport", "IPv4"},
                     {"Device", "ZhkPrinter"},
                     {"Handle", std::to_string(0x6000 + handle)}});
}

std::string address(const std::string& text) {
    return elements({{"Address", text}});
}

std::string family(const std::string& text) {
    return elements({{"ProtocolFamily", text}});
}

// Leaves out the address and the protocol family, as their place varies: an address that was typed
// or resolved as a name comes after these variables, a numeric one before them.
std::string npaAdapter(const SimulatedDevice& device, const std::string& name = "Simulated Printer",
                       const std::string& udpPort = "9300") {
    return elements({{"UdpPort", udpPort}, {"MacAddress", device.mac()}, {"AdapterModelName", name}});
}

class DiscoveryRecords : public DiscoveryTest {
protected:
    // Makes a record from what a user typed, without finding a device there: even "nowhere" gives
    // one.
    std::vector<std::string> enter(const std::string& text, const std::string& moreVariables) {
        return discover(elements({{"DiscoveryMethod", "unverifiedDiscoverer"}, {"UnverifiedAddress", text}}) +
                        moreVariables);
    }

    /// Runs the current test once more, on the same registry.
    bool passesInASecondProcess() const {
        // Has to come before the new process starts, which then sees isInherited() as true. A test
        // that calls this must return early in that case, or it would start processes without end.
        registry.bequeath();
        const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter =
            std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
        // Waits for the process and gives its exit code, which is 0 if the test passed there. A
        // failed start gives -1 and so counts as a failure too. The nullptr ends the argument
        // list.
        return _spawnl(_P_WAIT, _pgmptr, "second", filter.c_str(), nullptr) == 0;
    }

    std::vector<std::string> discoverBy(const std::string& method, const std::string& moreVariables = {}) {
        return discover(elements({{"DiscoveryMethod", method}, {"Subnets", "ALL_LOCAL"}}) + moreVariables);
    }
};

// Variable 6.22 sets the number of ports to 3, and three records come, alike but for the port and
// the handle. The device listens on 9340 alone, and the records must name that port.
TEST_F(DiscoveryRecords, NpaAdapterGivesOneForEachPort) {
    const SimulatedDevice server({{"bidiPort", 9340},
                                  {"variable.6.22", hex("03")},
                                  {"variable.6.12", hex("0100 0101 0002 FFFF")},
                                  {"variable.6.34", "Print server"}});

    const std::string common =
        address(server.address()) + family("IPv4") + npaAdapter(server, "Print server", "9340");
    EXPECT_THAT(discoverAt(server.address()),
                ElementsAre(common + port("11", "Lpt1", 0, 1), common + port("12", "Lpt2", 1, 2),
                            common + port("21", "Com1", 2, 3)));
    EXPECT_THAT(refusals, IsEmpty());
    // One packet asks for seven variables. Its length 0012 is 18: one byte of flags, three of
    // codes and seven times two of variable numbers, where 0622 stands for 6.34 and 060C for 6.12.
    EXPECT_EQ(server.await("request", {{"port", 9340}}).text("data"),
              hex("A5 0012 50 E0 D7 00 0600 0622 060C 0616 0615 0621 0644"));
}

TEST_F(DiscoveryRecords, NpaAdapterWhoseAnswerComesInPartsGivesTheSameRecords) {
    const SimulatedDevice server({{"variable.6.22", hex("03")},
                                  {"variable.6.12", hex("0100 0101 0002 FFFF")},
                                  {"variable.6.34", "Print server"}});

    const std::string common =
        address(server.address()) + family("IPv4") + npaAdapter(server, "Print server");
    // The split and the order of the parts must not show in the records. The handles stay 1 to 3
    // in each round, as it is the same device with the same ports.
    for (const auto& [parts, lastFirst] : {std::pair{2, false}, {2, true}, {3, false}, {7, true}}) {
        SCOPED_TRACE(testing::Message() << parts << " parts, the last first " << lastFirst);
        server.set({{"variableParts", parts}, {"reorder", lastFirst}});
        EXPECT_THAT(discoverAt(server.address()),
                    ElementsAre(common + port("11", "Lpt1", 0, 1), common + port("12", "Lpt2", 1, 2),
                                common + port("21", "Com1", 2, 3)));
    }
}

TEST_F(DiscoveryRecords, UnsupportedAdapterIsReportedInstead) {
    const SimulatedDevice older({{"variable.6.33", hex("00000C00")}});

    EXPECT_THAT(discoverAt(older.address()), IsEmpty());
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0].getCategory(), 3);
    EXPECT_EQ(refusals[0].getCode(), 2);
    // The refusal tells where the adapter was found but carries neither its name nor its MAC
    // address.
    EXPECT_EQ(refusals[0].getPayload().text(),
              address(older.address()) + family("IPv4") + elements({{"UdpPort", "9300"}}));
}

// The answer must come within the wait of the refiner's connection, however long NpaTimeout is.
TEST_F(DiscoveryRecords, AdapterThatFallsSilentAnswersLateOrBabblesGivesNone) {
    registry.set(localKey + "Settings", "BidiTimeout", 100);
    setTimeout("NpaTimeout", 10'000);
    restart();
    // One device says nothing, one answers after 300 ms, past the 100 ms set above, and one sends
    // bytes that give no record. All three are searched at once, joined by semicolons.
    const SimulatedDevice silent({{"silent", true}});
    const SimulatedDevice late({{"delayMs", 300}});
    const SimulatedDevice babbling({{"rawAnswer", hex("A5 0008 80 E0 D7 00 06 00 FF 01")}});

    EXPECT_THAT(discoverAt(silent.address() + ";" + late.address() + ";" + babbling.address()), IsEmpty());
    EXPECT_THAT(refusals, IsEmpty());
    // Shows that each device was asked. Otherwise the empty result could just as well come from a
    // search that did not reach them.
    for (const SimulatedDevice* device : {&silent, &late, &babbling})
        device->await("request");
}

// Angle brackets in a name become underscores, while the slash stays: </Portname> turns into
// _/Portname_. This holds for the adapter's own name and for the host name that its address
// resolves to.
TEST_F(DiscoveryRecords, NamesFromTheNetworkCannotPoseAsVariables) {
    const SimulatedDevice hostile(
        {{"address", "198.51.100.205"}, {"variable.6.34", "<Portname>x</Portname>"}});

    EXPECT_THAT(discoverAt(hostile.address(), resolveAddresses),
                ElementsAre(family("IPv4") + npaAdapter(hostile, "_Portname_x_/Portname_") +
                            address("_Address_hostile.test") + port("31", "Internal", 0, 1)));
}

TEST_F(DiscoveryRecords, AdapterNameComesOutWholeAndDisplacesNoOtherVariable) {
    // The port count is asked for after the name, so this one would be found first.
    const std::string twoPorts = elements({{"Comp", hex("06")}, {"Vid", hex("16")}, {"Data", hex("02")}});
    // The names try to close the element that holds them and to add a port count of 2, for Vid 16
    // is hexadecimal for 22. One record for one internal port shows that none succeeds. The handle
    // stays the same while the name changes.
    const SimulatedDevice hostile;
    for (const std::string& name : {"a</Data></Component><Component>" + twoPorts + "</Component>z",
                                    "<Component>" + twoPorts, std::string("a</Component>z"),
                                    std::string("<Vid>x</Vid><Data>y</Data"), std::string("<Component>")}) {
        hostile.set({{"variable.6.34", name}});
        std::string shown = name;
        std::ranges::replace_if(
            shown, [](char c) { return c == '<' || c == '>'; }, '_');
        EXPECT_THAT(discoverAt(hostile.address()),
                    ElementsAre(address(hostile.address()) + family("IPv4") + npaAdapter(hostile, shown) +
                                port("31", "Internal", 0, 1)));
    }
}

TEST_F(DiscoveryRecords, DeviceGoesByTheNameThatTheUserTyped) {
    const SimulatedDevice printer({{"address", "198.51.100.202"}});

    EXPECT_THAT(discoverAt("printer2.test"),
                ElementsAre(family("IPv4") + npaAdapter(printer) + address("printer2.test") +
                            port("31", "Internal", 0, 1)));
    // The stored handle goes by the typed name, the MAC address and the port type, joined by
    // underscores.
    EXPECT_EQ(registry.dword(sharedKey + "IP1", "printer2.test_" + printer.mac() + "_Internal"), 0x6001);
}

// The library lists two addresses for the printer, so it gives two records, each with a handle of
// its own.
TEST_F(DiscoveryRecords, Ipv6DeviceGivesOneForEachOfItsAddresses) {
    const SimulatedDevice printer;
    const HcpStandIn library({elements({{"IPV6ADDRESS1", "fe80::5"}, {"IPV6ADDRESS2", printer.address6()}})});

    const auto records = discoverAt(printer.address6(), overIpv6);

    ASSERT_EQ(records.size(), 2);
    // A link-local address comes with the number of the network interface after a percent sign.
    // That differs between computers, so the expected record takes it over once the pattern has
    // been checked.
    const std::string linkLocal = valuesOf(records, vars::address)[0];
    EXPECT_THAT(linkLocal, testing::MatchesRegex("fe80::5%\\d+"));
    const std::string common = family("IPv6") + npaAdapter(printer);
    EXPECT_THAT(records, ElementsAre(common + address(linkLocal) + port("31", "Internal", 0, 1),
                                     common + address(printer.address6()) + port("31", "Internal", 0, 2)));
    const std::string search =
        elements({{"RemoteSubnets", printer.address6()}, {"UNICAST", "1"}, {"IPV6", "1"}});
    EXPECT_THAT(library.calls.all(),
                ElementsAre("Initialize", "Discover " + search, "Enumerate ", "Enumerate "));
}

TEST_F(DiscoveryRecords, Ipv6DeviceWithoutTheLibraryGivesThatOfTheAddressThatAnswered) {
    const SimulatedDevice printer;

    // One record, for the address that was searched, and Ipv6Refiner is still among its variables,
    // which it is not once the library has supplied the addresses.
    EXPECT_THAT(discoverAt(printer.address6(), overIpv6),
                ElementsAre(address(printer.address6()) + family("IPv6") +
                            elements({{"Ipv6Refiner", "ipv6HcpRefiner"}}) + npaAdapter(printer) +
                            port("31", "Internal", 0, 1)));
}

TEST_F(DiscoveryRecords, VespidAdapterIsNotEvenAskedUntilItsFilterIsOff) {
    const SimulatedDevice server(
        {{"vespid", true}, {"variable.6.12", hex("0100 0001") + std::string(12, '\xFF')}});
    EXPECT_THAT(discoverAt(server.address()), IsEmpty());
    // An empty result alone would not tell a filtered answer from a question that was not asked.
    EXPECT_EQ(server.count("request"), 0);

    // Works from the next search on, without a restart.
    registry.set(localKey + "Filters", "Zre", 0);
    const std::string common = address(server.address()) + family("IPv4") +
                               elements({{"AdapterModelName", "VESPID"}, {"MacAddress", server.mac()}});
    EXPECT_THAT(discoverAt(server.address()),
                ElementsAre(common + port("31", "Lpt1", 0, 1), common + port("39", "Com1", 1, 2)));
    // Asks for two variables where other adapters are asked for seven, so the record has no name
    // from the network and the ports follow from 6.12 alone. Without that variable there is no
    // record, and no refusal either.
    EXPECT_EQ(server.await("request").text("data"), hex("A5 0008 50 E0 D7 00 0600 060C"));

    server.set({{"omitVariables", "6.12"}});
    EXPECT_THAT(discoverAt(server.address()), IsEmpty());
    EXPECT_THAT(refusals, IsEmpty());
}

// The port types 0, 3 and 4 in the reply become the queues 0, 11 and 21. The device is not asked
// over NPA, so the records lack UdpPort and ProtocolFamily.
TEST_F(DiscoveryRecords, SlpReplyGivesOneForEachPortWithoutAQuery) {
    const SimulatedDevice server({{"discoverable", true}, {"slpPorts", "3"}, {"slpPortTypes", "0,3,4"}});

    const std::string common =
        address(server.address()) +
        elements({{"MacAddress", server.mac()}, {"AdapterModelName", "Simulated Printer"}});
    EXPECT_THAT(discoverBy("slpDiscoverer"),
                ElementsAre(common + port("0", "", 0, 1), common + port("11", "Lpt1", 1, 2),
                            common + port("21", "Com1", 2, 3)));
    EXPECT_EQ(server.count("request"), 0);
}

// The model is put together from vendor_id and model_id, as in "V M", or taken from aioModelName.
// The second scanner's fields hold brackets, which must not let it set a handle for itself.
TEST_F(DiscoveryRecords, HcpLibraryGivesOneForEachScanner) {
    const HcpStandIn library({
        elements({{"IPADDRESS", "198.51.100.204"},
                  {"MACUAA", "0000AABBCCDD"},
                  {"vendor_id", "V"},
                  {"model_id", "M"}}),
        elements(
            {{"IPADDRESS", "198.51.100.205"}, {"MACUAA", "<a>"}, {"aioModelName", "<Handle>1</Handle>"}}),
    });
    const auto scanner = [](const std::string& at, const std::string& mac, const std::string& model,
                            int handle) {
        return elements({{"Address", at},
                         {"MacAddress", mac},
                         {"Scanner Model", model},
                         {"Device", "ZhkScanner"},
                         {"Transport", "IPv4"},
                         {"Handle", std::to_string(0x6000 + handle)}});
    };

    EXPECT_THAT(discoverBy("hcpDiscoverer", address("198.51.100.204")),
                ElementsAre(scanner("198.51.100.204", "0000AABBCCDD", "V M", 1),
                            scanner("198.51.100.205", "_a_", "_Handle_1_/Handle_", 2)));
    const std::string search = elements(
        {{"RemoteSubnets", "198.51.100.204:255.255.255.0;"}, {"LocalSubnets", "1"}, {"UNICAST", "1"}});
    const std::string listing = "Enumerate " + elements({{"twain_supported", "true"}});
    EXPECT_THAT(library.calls.all(), ElementsAre("Initialize", "Discover " + search, listing, listing));

    // The addresses now appear as names, yet the scanners keep the handles 1 and 2.
    EXPECT_THAT(discoverBy("hcpDiscoverer", resolveAddresses),
                ElementsAre(scanner("scanner.test", "0000AABBCCDD", "V M", 1),
                            scanner("_Address_hostile.test", "_a_", "_Handle_1_/Handle_", 2)));
}

// Follows one handle: the entry for the printer's address gets 24578, which is 0x6002, and the
// device found there takes it over. The record says once that it is no longer unverified; after
// the restart it has the same handle without that note.
TEST_F(DiscoveryRecords, EnteredAddressKeepsItsHandleWhenTheDeviceIsFoundAndAfterARestart) {
    const SimulatedDevice printer;
    const std::string internal = elements({{"PortType", "Internal"}});
    const std::string entered =
        internal + elements({{"Transport", "IPv4"}, {"Device", "ZhkPrinter"}, {"Unverified", "1"}});

    EXPECT_THAT(enter("nowhere", elements({{"MacAddress", "0000AABBCCDD"}}) + internal),
                ElementsAre(address("nowhere") + entered +
                            elements({{"MacAddress", "0000AABBCCDD"}, {"Handle", "24577"}})));
    EXPECT_THAT(enter(printer.address(), internal),
                ElementsAre(address(printer.address()) + entered + elements({{"Handle", "24578"}})));
    EXPECT_EQ(printer.count("query"), 0);

    const std::string found =
        address(printer.address()) + family("IPv4") + npaAdapter(printer) + port("31", "Internal", 0, 2);
    EXPECT_THAT(discoverAt(printer.address()), ElementsAre(found + elements({{"Unverified", "0"}})));
    // The entry has gone over to the device.
    EXPECT_THAT(enter(printer.address(), internal),
                ElementsAre(address(printer.address()) + entered + elements({{"Handle", "24579"}})));
    restart();
    EXPECT_THAT(discoverAt(printer.address()), ElementsAre(found));
}

// The two processes take turns on one registry. The first gives out 0x6001 and 0x6002, the second
// finds 0x6002 again and gives out 0x6003, and the first then goes on with 0x6004, so neither may
// count from a number of its own.
TEST_F(DiscoveryRecords, HandlesAreTheSameInASecondProcess) {
    const auto handleOf = [this](const char* device) {
        // at() throws if nothing was found, which fails the test in place of reading past the end.
        return findLong(discoverAt(device).at(0), vars::handle);
    };
    const char* const devices[] = {"198.51.100.248", "198.51.100.249", "198.51.100.250", "198.51.100.251"};
    if (registry.isInherited()) {
        EXPECT_EQ(handleOf(devices[1]), 0x6002);
        EXPECT_EQ(handleOf(devices[2]), 0x6003);
        return;
    }

    // Made in the first process alone, and alive while the second one runs and searches for them.
    std::vector<SimulatedDevice> printers;
    for (const char* device : devices)
        printers.emplace_back(SimulatedDevice::Fields{{"address", device}});
    EXPECT_EQ(handleOf(devices[0]), 0x6001);
    EXPECT_EQ(handleOf(devices[1]), 0x6002);
    ASSERT_TRUE(passesInASecondProcess());
    EXPECT_EQ(handleOf(devices[3]), 0x6004);
    EXPECT_EQ(handleOf(devices[2]), 0x6003);
}

TEST_F(DiscoveryRecords, WithoutTheSuitesKeyHandlesLastAsLongAsTheModuleIsLoadedAndNothingIsStored) {
    const std::string vendorKey = "Software\\PyxLaser";
    registry.remove(vendorKey);
    restart();
    const auto handleOf = [this](const char* entered) {
        const std::vector<std::string> records = enter(entered, elements({{"PortType", "Internal"}}));
        // Gives no value unless there is exactly one record, so a missing or doubled record fails
        // the comparison below.
        return records.size() == 1 ? findLong(records[0], vars::handle) : std::nullopt;
    };
    EXPECT_EQ(handleOf("198.51.100.77"), 0x6001);
    EXPECT_EQ(handleOf("198.51.100.78"), 0x6002);
    EXPECT_EQ(handleOf("198.51.100.77"), 0x6001);
    restart();
    // A count that began anew would give 0x6001 here, so the handles have outlived the restart in
    // memory.
    EXPECT_EQ(handleOf("198.51.100.78"), 0x6002);
    EXPECT_EQ(handleOf("198.51.100.79"), 0x6003);

    // Looks after the shutdown, so that a key written at the very end would be noticed as well.
    module.uninitialize();
    EXPECT_FALSE(registry.has(vendorKey));
    EXPECT_THAT(registry.log(), IsEmpty());
}

} // namespace
} // namespace pyx::test
