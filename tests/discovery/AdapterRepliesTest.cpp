/*
 * Checks how replies of network adapters and discovery records are turned into port tables,
 * adapter data and scanner names. Most tests are tables of input and expected result: structure()
 * and npaAdapterWith() build the input from hex digits, and describe() turns a port table into one
 * line of text to compare. The cases centre on input that is short, long, repeated or cut off.
 */
#include "ip1/discovery/refiners/AdapterReplies.h"

#include "export/common/text/Text.h"
#include "framework/commands/NpaComponents.h"
#include "ip1/discovery/refiners/HcpDevice.h"
#include "ip1/discovery/refiners/Ip1AdapterVariableNpaCommands.h"
#include "tests/support/Module.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

using testing::ElementsAre;

/// "0:Lpt1/11 1:Com1/21 "
std::string describe(const PortTables& ports) {
    // Both tables must list the same ports, as at() below throws for a named port without a queue.
    EXPECT_EQ(ports.portNames.size(), ports.queueNumbers.size());
    std::string text;
    for (const auto& [port, name] : ports.portNames)
        text += std::to_string(port) + ":" + name + "/" + toString(ports.queueNumbers.at(port), 16) + " ";
    return text;
}

// Two bytes make a port, its kind and its number, so "0100 0101" counts as 2. The digits must fit
// the fixed array, as the copy does not check.
PortStructure structure(const std::string& digits) {
    PortStructure ports;
    const std::string bytes = hex(digits);
    std::ranges::copy(bytes, ports.bytes.begin());
    ports.count = bytes.size() / 2;
    return ports;
}

TEST(PortTables, NpaPortsAreCountedByKindAndFiledByTheirOwnNumbers) {
    // Kind 1 counts queues from 11, kind 0 from 21, and kind 2 has 31 for all. Names stop at Lpt2
    // while queues go on, so the third parallel port is Lpt2/13. Kind 5 is named by its number
    // plus one and has its own count from 11. Kind 3 gives no port, and of two entries for port 0
    // the later one stands.
    const std::pair<const char*, const char*> cases[] = {
        {"0200", "0:Internal/31 "},
        {"0100 0101 0002 0103 0004", "0:Lpt1/11 1:Lpt2/12 2:Com1/21 3:Lpt2/13 4:Com1/22 "},
        {"0100 0501 05FF", "0:Lpt1/11 1:2/11 255:256/12 "},
        {"0200 0201", "0:Internal/31 1:Internal/31 "},
        {"0300 0107", "7:Lpt1/11 "},
        {"0100 0000", "0:Com1/21 "},
    };
    for (const auto& [ports, expected] : cases)
        EXPECT_EQ(describe(decodeNpaPorts(structure(ports))), expected) << ports;
}

TEST(PortTables, VespidPortsHaveQueuesOfTheirOwn) {
    // Parallel queues start at 31 here, both serial ports share 39, and kind 2 gives no port.
    EXPECT_EQ(describe(decodeVespidPorts(structure("0100 0101 0002 0003 0204"))),
              "0:Lpt1/31 1:Lpt2/32 2:Com1/39 3:Com1/39 ");
}

TEST(PortTables, TheLastSlpTypeServesAllFurtherPorts) {
    // Types go to ports 0, 1, 2 in turn and the last one repeats, so "4" makes three serial ports.
    // Unknown types leave their port out. 259 counts as its low byte, 3. In "3," the empty entry
    // at the end is the last type, so ports 1 and 2 get nothing.
    const std::tuple<std::uint8_t, const char*, const char*> cases[] = {
        {3, "2,3,3", "0:Internal/31 1:Lpt1/11 2:Lpt2/12 "},
        {3, "4", "0:Com1/21 1:Com1/22 2:Com1/23 "},
        {4, "0,2,x,9", "1:Internal/31 "},
        {1, "259,2", "0:Lpt1/11 "},
        {3, "3,", "0:Lpt1/11 "},
        {2, "", ""},
    };
    for (const auto& [count, list, expected] : cases)
        EXPECT_EQ(describe(decodeSlpPorts(parseSlpPortTypes(count, list))), expected) << list;
}

NpaAdapter npaAdapterWith(AdapterVariableId name, const std::string& digits) {
    // Kept in a variable because asBytes() gives a view, which must not outlive the string.
    const std::string value = hex(digits);
    return NpaAdapter::decode(makeNpaAnswer(std::array{AdapterVariable{name, asBytes(value)}}));
}

TEST(NpaAdapter, CompletesShortVariablesAndCutsLongOnes) {
    using namespace adapterVariables;
    // Missing bytes at the end count as zero, so 81 is read as 81 00; surplus ones are ignored, as
    // with the FF in the next line.
    EXPECT_EQ(npaAdapterWith(model, "81").model, 0x8100);
    EXPECT_EQ(npaAdapterWith(model, "0081FF").model, 0x81);
    EXPECT_EQ(npaAdapterWith(capabilities, "0004").capabilities, 0x40000);
    EXPECT_EQ(npaAdapterWith(oem, "0000000D01").oem, 13);
    // An empty value is told apart from a zero.
    EXPECT_EQ(npaAdapterWith(oem, "").oem, std::nullopt);
    EXPECT_EQ(npaAdapterWith(portStructure, "0201").ports.bytes, structure("0201").bytes);
    // 80 digits are 40 bytes, of which the structure keeps 16.
    EXPECT_EQ(bytesToHex(npaAdapterWith(portStructure, std::string(80, '7')).ports.bytes),
              std::string(32, '7'));
}

TEST(NpaAdapter, HasNoMorePortsThanItsStructureHolds) {
    // The first byte counts. It is cut to 8, as 16 bytes hold eight ports, and from 0x80 on it
    // gives none.
    const std::pair<const char*, std::uint32_t> cases[] = {{"", 0},   {"0305", 3}, {"08", 8}, {"09", 8},
                                                           {"7F", 8}, {"80", 0},   {"FF", 0}};
    for (const auto& [count, expected] : cases)
        EXPECT_EQ(npaAdapterWith(adapterVariables::portCount, count).ports.count, expected) << count;
}

const std::string replyHeader = hex("A5 0020 80 E0 D7 00");
// Two bytes name the variable, one gives the length of the value, and the value follows.
const std::string macEntry = hex("06 00 06 0000AABBCCDD");

TEST(AdapterVariableCommand, GrowsByEachRequestAndFindsTheValuesInTheReply) {
    Ip1AdapterVariableNpaCommands command;
    EXPECT_TRUE(command.addVariableRequest(6, 0));
    EXPECT_TRUE(command.addVariableRequest(6, 12));
    // The length covers what comes after it: four fixed bytes and two for each request, 4 + 2 * 2
    // = 8.
    EXPECT_EQ(command.text(), hex("A5 0008 50 E0 D7 00 0600 060C"));

    command.consume(5, true);
    // Once part of the command has been consumed it takes no more requests, and its 11 - 5 = 6
    // bytes stay as they are.
    EXPECT_FALSE(command.addVariableRequest(6, 0));
    EXPECT_EQ(command.getLength(), 6);

    const Data reply(replyHeader + macEntry + hex("06 0C 10") + std::string(16, 'p'));
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
    EXPECT_TRUE(command.findVariable(reply, 6, 12, length, offset));
    EXPECT_FALSE(command.findVariable(reply, 7, 12, length, offset));
    // The offset is that of the value: 7 bytes of header, 9 of the first entry and 3 before the
    // value make 19. The failed search above has left both results alone.
    EXPECT_EQ(std::pair(length, offset), std::pair(16u, 19u));
}

TEST(VespidAdapter, CountsThePortsThatAreThere) {
    // Counting ends at kind FF, after three ports. Twenty bytes would be ten ports, but eight is
    // the most, and of three bytes only one whole port can be made.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {hex("06 0C 10 0100 0101 0002 FF00 0104 0105 0106 0107"), 3},
        {hex("06 0C 14") + std::string(20, '\1'), 8},
        {hex("06 0C 03 0100 01"), 1},
    };
    for (const auto& [entry, expected] : cases) {
        const auto adapter = VespidAdapter::decode(asBytes(replyHeader + entry + macEntry));
        ASSERT_TRUE(adapter);
        EXPECT_EQ(adapter->ports.count, expected);
        EXPECT_EQ(adapter->macAddress, "0000aabbccdd");
    }
}

TEST(VespidAdapter, IsNothingUnlessBothVariablesLieWithinTheReply) {
    const std::string portEntry = hex("06 0C 10") + std::string(16, '\1');
    const std::string whole = replyHeader + macEntry + portEntry;
    ASSERT_TRUE(VespidAdapter::decode(asBytes(whole)));

    // The port entry comes last, so every shorter piece cuts into it or lacks it, even when its
    // length byte is there.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(VespidAdapter::decode(asBytes(whole).first(size))) << size;
    EXPECT_FALSE(VespidAdapter::decode(asBytes(replyHeader + portEntry)));
    // Both variables are present, but one header byte differs, so the reply is not accepted.
    EXPECT_FALSE(VespidAdapter::decode(asBytes(hex("A5 0020 80 E0 D8 00") + macEntry + portEntry)));
}

TEST(HcpDevice, NamesTheScannerByVendorAndModelOrElseByItsAllInOneName) {
    // A model is enough for the first form, and the space stays when the vendor is missing. A
    // vendor without a model falls back to the all-in-one name.
    const std::pair<std::string, const char*> cases[] = {
        {elements({{"aioModelName", "A"}, {"model_id", "M"}, {"vendor_id", "V"}}), "V M"},
        {elements({{"model_id", "M"}}), " M"},
        {elements({{"aioModelName", "A"}, {"vendor_id", "V"}}), "A"},
        {"", ""},
    };
    for (const auto& [record, expected] : cases)
        EXPECT_EQ(HcpDevice(record).getScannerModel(), expected);
}

TEST(HcpDevice, ListsIpv6AddressesUpToTheFirstGap) {
    // Addresses are looked up by number, whatever their order in the record. Number 3 is missing,
    // so 4 is not reached, and angle brackets come out as underscores.
    const std::string record =
        elements({{"IPV6ADDRESS4", "::4"}, {"IPV6ADDRESS2", "<::2>"}, {"IPV6ADDRESS1", "::1"}});
    EXPECT_THAT(HcpDevice(record).getIpv6Addresses(), ElementsAre("::1", "_::2_"));
}

} // namespace
} // namespace pyx::test
