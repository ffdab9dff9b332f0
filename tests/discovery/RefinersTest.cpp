#include "framework/commands/InterpreterManager.h"
#include "framework/commands/NpaComponents.h"
#include "framework/commands/NpaPacket.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/DeviceHandles.h"
#include "ip1/discovery/Ip1Discoverers.h"
#include "ip1/discovery/refiners/Ip1HcpRefiner.h"
#include "ip1/discovery/refiners/Ip1NpaRefiner.h"
#include "ip1/discovery/refiners/Ip1SlpRefiner.h"
#include "ip1/discovery/refiners/Ip1VespidRefiner.h"
#include "ip1/discovery/refiners/Ipv6HcpRefiner.h"
#include "tests/support/CollectingObserver.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/HcpStandIn.h"
#include "tests/support/Module.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using Records = Ip1Refiner::Records;

const std::string filtersKey = localKey + "Filters";

class RefinerTest : public ComponentTest {
protected:
    ~RefinerTest() override {
        Ip1Discoverers::destroyInstance();
        Ip1Refiners::destroyInstance();
        DeviceHandles::destroyInstance();
    }

    Records refine(Ip1Refiner& refiner, std::string rawResponse) {
        Records records;
        result = refiner.doRefine(rawResponse, records);
        return records;
    }

    std::uint32_t result = 0;
};

using Refiners = RefinerTest;

TEST_F(Refiners, AreAskedInTurnUntilOneMakesARecord) {
    struct Spy : RegisteredRefiner<Spy> {
        Spy(const char* name, bool takesIt) : RegisteredRefiner(name), takes(takesIt) {}
        std::uint32_t doRefine(std::string& rawResponse, Records& records) override {
            rawResponse += getRefinerName();
            if (takes)
                records.push_back(rawResponse);
            return ERROR_TIMEOUT;
        }
        bool takes;
    };
    const Spy first("a", false);
    const Spy namesake("a", true);
    std::optional<Spy> second(std::in_place, "b", true);
    const Spy third("c", true);

    EXPECT_THAT(refine(Ip1Refiners::getInstance(), ""), ElementsAre("ab"));
    EXPECT_EQ(result, 0);
    second.reset();
    EXPECT_THAT(refine(Ip1Refiners::getInstance(), ""), ElementsAre("ac"));
}

TEST_F(Refiners, MakeNoRecordWithoutBothAddresses) {
    for (const char* only : {"Address", "MacAddress"}) {
        std::string record = elements({{only, "1"}});
        EXPECT_EQ(Ip1Refiner().makeTransportString(record, 0, {}, {}), ERROR_NOT_FOUND);
        EXPECT_EQ(record, elements({{only, "1"}}));
    }
}

TEST_F(Refiners, GiveARecordWithHandleZeroWhenTheTableFails) {
    registry.set(sharedKey + "IP1", "10.0.0.5_ab_", "no number");
    std::string record = elements({{"Address", "10.0.0.5"}, {"MacAddress", "ab"}});

    EXPECT_EQ(Ip1Refiner().makeTransportString(record, 3, {{1, 10}}, {{1, "Lpt1"}}), 0);
    EXPECT_EQ(record, elements({{"Address", "10.0.0.5"},
                                {"MacAddress", "ab"},
                                {"QueueNumber", "0"},
                                {"PortType", ""},
                                {"PortNumber", "3"},
                                {"Transport", "IPv4"},
                                {"Device", "ZhkPrinter"},
                                {"Handle", "0"}}));
}

TEST_F(Refiners, FinishOneTextForEachPortInTurnAndDropWhatOnlyTheRunNeeded) {
    std::string record = elements({{"Address", "10.0.0.5"},
                                   {"Refiner", "slpRefiner"},
                                   {"MacAddress", "0000aabbccdd"},
                                   {"NumberOfPorts", "2"},
                                   {"AdapterModelName", "M"},
                                   {"BeenRefined", "1"}});
    const Ip1Refiner::QueueNumbers queues{{1, 10}, {2, 11}};
    const Ip1Refiner::PortNames names{{1, "Lpt1"}, {2, "Lpt2"}};
    std::vector<std::string> records;
    for (const std::uint32_t port : {1, 2}) {
        ASSERT_EQ(Ip1Refiner().makeTransportString(record, port, queues, names), 0u);
        records.push_back(record);
    }

    const auto port = [](const char* queue, const char* name, const char* number, const char* handle) {
        return elements({{"Address", "10.0.0.5"},
                         {"MacAddress", "0000aabbccdd"},
                         {"AdapterModelName", "M"},
                         {"QueueNumber", queue},
                         {"PortType", name},
                         {"PortNumber", number},
                         {"Transport", "IPv4"},
                         {"Device", "ZhkPrinter"},
                         {"Handle", handle}});
    };
    EXPECT_THAT(records, ElementsAre(port("a", "Lpt1", "1", "24577"), port("b", "Lpt2", "2", "24578")));
}

TEST_F(Refiners, ReportAnUnsupportedDeviceWithoutTheRunsVariables) {
    const CollectingObserver observer(Ip1Discoverers::getInstance());
    std::string rawResponse =
        elements({{"Refiner", "npaRefiner"}, {"UdpPort", "9300"}, {"BeenRefined", "1"}});

    Ip1Refiner().reportUnsupportedDevice(rawResponse);
    EXPECT_EQ(rawResponse, "");
    ASSERT_THAT(observer.notifications.all(), SizeIs(1));
    Notification report = observer.notifications.all()[0];
    EXPECT_EQ(report.getCategory(), 3);
    EXPECT_EQ(report.getCode(), 2);
    EXPECT_EQ(report.getPayload().text(), elements({{"UdpPort", "9300"}, {"Address", "0.0.0.0"}}));
}

TEST_F(Refiners, SlpRefusesMoreThan255Ports) {
    Ip1SlpRefiner refiner;
    const auto claiming = [&](const char* count) {
        return refine(refiner, elements({{"Address", "10.0.0.5"},
                                         {"MacAddress", "ab"},
                                         {"NumberOfPorts", count},
                                         {"PortType", "3"},
                                         {"Refiner", "slpRefiner"}}));
    };
    for (const char* count : {"0", "256", "257", "4294967295"})
        EXPECT_THAT(claiming(count), IsEmpty()) << count;
    EXPECT_FALSE(registry.has(sharedKey + "IP1"));
    EXPECT_THAT(claiming("255"), SizeIs(255));
}

// --- Whom the NPA refiner serves

enum Outcome { served, reported, dropped };

struct Adapter {
    const char* what;
    Outcome outcome;
    /// In place of those of a current internal adapter of this edition: hexadecimal, by id.
    std::map<std::uint8_t, std::string> variables = {};
    std::map<std::string, std::uint32_t> settings = {};
    const char* logged = "";
    const char* address = "10.0.0.5";
    std::uint32_t windowsMajor = 6;
};

constexpr std::uint8_t ports = 12;
constexpr std::uint8_t model = 21;
constexpr std::uint8_t portCount = 22;
constexpr std::uint8_t capabilities = 33;
constexpr std::uint8_t name = 34;
constexpr std::uint8_t oem = 68;

std::string answerOf(std::map<std::uint8_t, std::string> variables) {
    variables.insert({{0, "0000AABBCCDD"}, {ports, "0200"}, {portCount, "01"}, {capabilities, "00004C00"}});
    std::string answer;
    for (const auto& [id, digits] : variables)
        answer += makeNpaAnswer(std::array{AdapterVariable{{6, id}, asBytes(hex(digits))}});
    return answer;
}

using NpaRefiner = RefinerTest;

TEST_F(NpaRefiner, ServesReportsOrDropsAnAdapterByItsVariablesAndTheFilters) {
    const std::string torq = "546F7271";
    // clang-format off
    const Adapter adapters[] = {
        {"current", served, {}, {}, "INA"},
        {"no bidi", reported, {{capabilities, "00044400"}}, {{"Filtering", 0}}, "This adapter does not support bidi."},
        {"optional bidi", served, {{capabilities, "00044C00"}}},
        {"bidi goes without saying", served, {{capabilities, "00004400"}}},
        {"no IPv6 printing", reported, {{capabilities, "00004800"}}, {}, "This IPv6 adapter does not support 9400 printing.", "2001:db8::5"},
        {"no IPv6 printing, over IPv4", served, {{capabilities, "00004800"}}},

        {"two ports", reported, {{portCount, "02"}, {model, "0081"}}, {}, "This ENA is not supported in this build."},
        {"one cable", reported, {{ports, "0100"}, {model, "0080"}}},
        {"that model, but internal", served, {{model, "0080"}}},
        {"filtering off", served, {{ports, "0100"}, {model, "0080"}}, {{"Filtering", 0}}},
        {"Vel1 off", served, {{ports, "0100"}, {model, "0081"}}, {{"Vel1", 0}}},
        {"Vel3 off", served, {{ports, "0100"}, {model, "0080"}}, {{"Vel3", 0}}},
        {"K47 by default", served, {{ports, "0100"}, {model, "0082"}}},
        {"K471m on", reported, {{ports, "0100"}, {model, "0083"}}, {{"K471m", 1}, {"K473m", 0}}},
        {"K473m follows it", reported, {{ports, "0100"}, {model, "0082"}}, {{"K471m", 1}}},
        {"unless it is set", served, {{ports, "0100"}, {model, "0082"}}, {{"K471m", 1}, {"K473m", 0}}},

        {"other brand", dropped, {{oem, "0000000D"}}, {}, "processResponse() Oem match failed"},
        {"its generic line", served, {{oem, "00000002"}}, {}, "processResponse() Torq generic branded adapter found"},
        {"the value outranks the name", served, {{oem, "00000007"}, {name, torq}}, {}, "processResponse() Generic branded adapter found"},
        {"no value", dropped, {{name, torq}}},
        {"empty value", dropped, {{oem, ""}, {name, torq}}, {}, "OEM Byte not found"},
        {"brand test off", served, {{oem, "0000000D"}}, {{"Oem", 0}}},
        {"external, of any brand and age", served, {{ports, "0100"}, {oem, "0000000D"}, {capabilities, "00000C00"}}},

        {"older", reported, {{capabilities, "00000C00"}}, {}, "This INA is not supported in this build."},
        {"older, of another brand", dropped, {{capabilities, "00000C00"}, {oem, "0000000D"}}},
        {"Ambrel2 off", served, {{capabilities, "00000C00"}}, {{"Ambrel2", 0}}},
        {"legacy support", served, {{capabilities, "00000C00"}}, {{"LegacyDeviceSupportInVista", 1}}},
        {"legacy support before Vista", reported, {{capabilities, "00000C00"}}, {{"LegacyDeviceSupportInVista", 1}}, "", "10.0.0.5", 5},
    };
    // clang-format on

    registry.turnLogOn();
    for (const Adapter& adapter : adapters) {
        SCOPED_TRACE(adapter.what);
        if (registry.has(filtersKey))
            registry.remove(filtersKey);
        for (const auto& [setting, value] : adapter.settings)
            registry.set(filtersKey, setting, value);
        OsVersion::getInstance() = OsVersion(adapter.windowsMajor, 1);
        const CollectingObserver observer(Ip1Discoverers::getInstance());
        const std::size_t loggedBefore = registry.log().size();

        Records records;
        Ip1NpaRefiner().processResponse(answerOf(adapter.variables), elements({{"Address", adapter.address}}),
                                        records);

        EXPECT_EQ(records.size(), adapter.outcome == served ? 1 : 0);
        EXPECT_EQ(observer.notifications.all().size(), adapter.outcome == reported ? 1 : 0);
        EXPECT_THAT(registry.log().substr(loggedBefore), HasSubstr(adapter.logged));
    }
}

// --- The query

/// In place of the real stacks: each walk gets the next packets and status of a script.
class ScriptedConnections : public ConnectionFactory {
public:
    struct Step {
        std::uint32_t status;
        std::vector<std::string> packets = {};
    };

    ScriptedConnections() {
        for (const char* factoryName : {names::npaBidi, names::npaNtRefinerConnection})
            Ip1ConnectionFactoryManager::getInstance().registerFactory(factoryName, this);
        top_.setName(names::npaBidi);
    }
    ~ScriptedConnections() override { Ip1ConnectionFactoryManager::destroyInstance(); }

    Connectable* doMake(Connectable* upper, const std::string&, const std::string&) override {
        ++alive;
        top_.setSide(Connectable::sideA, upper);
        return &top_;
    }
    void doUnMake(Connectable*) override { --alive; }
    void play(Step step) { top_.step = std::move(step); }

    /// The status that the refiner has left in each packet.
    const std::vector<std::uint32_t>& verdicts() const { return top_.verdicts; }

    int alive = 0;

private:
    struct Top : RecordingLayer {
        using RecordingLayer::doAccept;
        void doAccept(Visitor& visitor) override {
            if (!visitor.getData())
                return;
            for (const std::string& bytes : step.packets) {
                Data packet(bytes);
                passUp(packet);
                verdicts.push_back(packet.getStatus());
            }
            visitor.setStatus(step.status);
        }
        Step step{0};
        std::vector<std::uint32_t> verdicts;
    } top_;
};

struct CountedVisitor : Ip1Visitor {
    CountedVisitor() { ++alive; }
    ~CountedVisitor() override { --alive; }
    Ip1Visitor* clone() const override { return new CountedVisitor; }
    static inline int alive = 0;
};

class RefinerQuery : public RefinerTest {
protected:
    RefinerQuery() {
        registry.set(localKey + "Interpreters", "NPA", (programFolder() / "ZT__npa.dll").string());
        registry.set(sharedKey + "Ip1\\Settings", "NpaTimeout", 1);
        registry.set(filtersKey, "Filtering", 0);
        prototype.setName(names::bidiDataVisitor);
        Ip1VisitorManager::getInstance().registerVisitor(&prototype);
    }
    ~RefinerQuery() override {
        Ip1VisitorManager::destroyInstance();
        InterpreterManager::stopWatchingSettings();
    }

    const std::string reply = hex("A5 0016 80 E0 D7 00  06 00 06 0000AABBCCDD  06 0C 02 0100  06 16 01 01");
    CountedVisitor prototype;
    ScriptedConnections connections;
};

TEST_F(RefinerQuery, NeverTakesOneDevicesReplyForTheNext) {
    const Ip1NpaRefiner npa;
    const Ip1VespidRefiner vespid;

    for (const char* refiner : {"npaRefiner", "vespidRefiner"}) {
        SCOPED_TRACE(refiner);
        const auto recordsAfter = [&](ScriptedConnections::Step step) {
            connections.play(std::move(step));
            return refine(
                Ip1Refiners::getInstance(),
                elements({{"Address", "10.0.0.5"}, {"AdapterModelName", "VESPID"}, {"Refiner", refiner}}));
        };
        EXPECT_THAT(recordsAfter({0, {reply}}), SizeIs(1));
        EXPECT_THAT(recordsAfter({0}), IsEmpty());
        EXPECT_THAT(recordsAfter({0, {reply}}), SizeIs(1));
        EXPECT_THAT(recordsAfter({WSAENETUNREACH}), IsEmpty());
        EXPECT_THAT(recordsAfter({ERROR_TIMEOUT, {reply}}), IsEmpty());
        EXPECT_THAT(recordsAfter({0}), IsEmpty());
    }
    EXPECT_EQ(connections.alive, 0);
    EXPECT_EQ(CountedVisitor::alive, 1);
}

// A device that answers on both ports may still be asking for patience on one when the other has answered.
TEST_F(RefinerQuery, GrantsABusyDeviceItsTimeAndTakesOnlyTheReplyForTheReply) {
    registry.set(sharedKey + "Ip1\\Settings", "NpaTimeout", INFINITE);
    Ip1NpaRefiner refiner;
    const std::string keepWaiting = hex("A5 0005 40 FF 80 00 00");
    connections.play({0, {keepWaiting, reply, keepWaiting}});

    EXPECT_THAT(refine(refiner, elements({{"Address", "10.0.0.5"}, {"Refiner", "npaRefiner"}})), SizeIs(1));
    EXPECT_THAT(connections.verdicts(), ElementsAre(0, 0, 0));
}

// A part names the variables that it holds, so the parts may split them in any way.
TEST_F(RefinerQuery, ReadsTheVariablesOfEveryPartOfTheLastAnswer) {
    const auto part = [](std::uint8_t flags, const std::string& variables) {
        return std::string(asText(NpaPacket::make(flags, 0xE0, asBytes(hex("D7 00") + hex(variables)))));
    };
    const std::string mac = "06 00 06 0000AABBCCDD", ports = "06 0C 02 0100", count = "06 16 01 01";
    const std::string last = part(0x80, ports + count), keepWaiting = hex("A5 0005 40 FF 80 00 00");
    const struct {
        const char* what;
        std::vector<std::string> packets;
    } cases[] = {
        {"one part", {part(0x80, mac + ports + count)}},
        {"two", {part(0xA0, mac), last}},
        {"the other way round", {part(0xA0, ports + count), part(0x80, mac)}},
        {"three, one of them empty", {part(0xA0, mac), part(0xA0, ""), last}},
        {"after another answer", {part(0x80, "06 00 06 111111111111"), part(0xA0, mac), last}},
        {"with a keep-waiting packet among them", {part(0xA0, mac), keepWaiting, last}},
    };
    const Ip1NpaRefiner refiner;
    for (const auto& [what, packets] : cases) {
        SCOPED_TRACE(what);
        connections.play({0, packets});
        const Records records = refine(Ip1Refiners::getInstance(),
                                       elements({{"Address", "10.0.0.5"}, {"Refiner", "npaRefiner"}}));
        std::vector<std::string> seen;
        for (const std::string& record : records)
            seen.push_back(findString(record, vars::macAddress).value_or("no MAC address") + " " +
                           findString(record, vars::portType).value_or("no port type"));
        EXPECT_THAT(seen, ElementsAre("0000aabbccdd Lpt1"));
    }
}

// --- The HCP library

const std::string localSearch = elements({{"Refiner", "hcpRefiner"}, {"LocalSubnets", "1"}});

using HcpRefiner = RefinerTest;

TEST_F(HcpRefiner, LoadsTheLibraryWhenItIsNeededAndTriesAgainAfterAFailure) {
    std::optional<Ip1HcpRefiner> refiner(std::in_place);
    EXPECT_THAT(refine(*refiner, localSearch), IsEmpty());
    EXPECT_EQ(result, ERROR_MOD_NOT_FOUND);

    HcpStandIn library({elements({{"IPADDRESS", "10.0.0.5"}})});
    refine(*refiner, elements({{"Refiner", "npaRefiner"}}));
    EXPECT_THAT(library.calls.all(), IsEmpty());

    EXPECT_THAT(refine(*refiner, localSearch), SizeIs(1));
    EXPECT_THAT(refine(*refiner, localSearch), SizeIs(1));
    refiner.reset();
    EXPECT_EQ(std::ranges::count(library.calls.all(), "Initialize"), 1);
    EXPECT_EQ(library.calls.all().back(), "Uninitialize");
}

TEST_F(HcpRefiner, ReadsTheListingWithinItsBufferWhateverTheSecondCallSays) {
    HcpStandIn library({elements({{"IPADDRESS", "10.0.0.5"}})});
    Ip1HcpRefiner refiner;

    library.claimedSize = 0x7FFFFFFF;
    EXPECT_THAT(refine(refiner, localSearch), SizeIs(1));

    library.claimedSize.reset();
    library.enumerateResult = ERROR_INVALID_DATA;
    EXPECT_THAT(refine(refiner, localSearch), SizeIs(1));
    EXPECT_EQ(result, ERROR_INVALID_DATA);
}

TEST_F(HcpRefiner, PassesOverOtherBrandsUnlessTheTestIsOff) {
    const HcpStandIn library({
        elements({{"OEMBYTE", " +13x"}, {"model_id", "by value"}}),
        elements({{"OEMBYTE", "2"}, {"aioModelName", "generic line"}}),
        elements({{"vendor_id", "Torq"}, {"model_id", "by name"}}),
        elements({{"OEMBYTE", "7"}, {"aioModelName", "Torq in name only"}}),
    });
    Ip1HcpRefiner refiner;

    EXPECT_THAT(refine(refiner, localSearch),
                ElementsAre(HasSubstr("generic line"), HasSubstr("in name only")));
    registry.set(filtersKey, "Oem", 0);
    EXPECT_THAT(refine(refiner, localSearch), SizeIs(4));
}

class Ipv6Refiner : public RefinerTest {
protected:
    std::string completed(const std::string& address) {
        std::string rawResponse = elements({{"Address", address}, {"Ipv6Refiner", "ipv6HcpRefiner"}});
        Records records;
        result = refiner.doRefine(rawResponse, records);
        EXPECT_THAT(records, IsEmpty());
        return rawResponse;
    }

    HcpStandIn library;
    Ipv6HcpRefiner refiner;
};

TEST_F(Ipv6Refiner, TakesTheListOfTheDeviceWithThatWholeAddress) {
    library.records = {elements({{"IPV6ADDRESS1", "2001:db8::a"}, {"IPV6ADDRESS2", "2001:DB8::5"}}),
                       elements({{"IPV6ADDRESS1", "2001:db8::50"}}), elements({{"IPV6ADDRESS1", "fec0::7"}})};

    EXPECT_EQ(completed("2001:db8::5"),
              elements({{"Address", "2001:db8::5"}, {"Ipv6Addresses", "2001:db8::a;2001:DB8::5;"}}));
    EXPECT_EQ(completed("1:db8::5"), elements({{"Address", "1:db8::5"}}));
    EXPECT_EQ(completed("fec0::7%2"), elements({{"Address", "fec0::7"}, {"Ipv6Addresses", "fec0::7;"}}));
}

TEST_F(Ipv6Refiner, KeepsALinkLocalScopeAndMatchesWithoutIt) {
    library.records = {elements({{"IPV6ADDRESS1", "fe80::7"}})};

    const std::string rawResponse = completed("fe80::7%99");
    EXPECT_EQ(findString(rawResponse, vars::address), "fe80::7%99");
    EXPECT_THAT(findString(rawResponse, vars::ipv6Addresses).value_or(""), testing::StartsWith("fe80::7"));
}

TEST_F(Ipv6Refiner, AddsNothingWhenTheSearchFails) {
    library.records = {elements({{"IPV6ADDRESS1", "2001:db8::5"}})};
    library.discoverResult = ERROR_TIMEOUT;

    EXPECT_EQ(completed("2001:db8::5"), elements({{"Address", "2001:db8::5"}}));
    EXPECT_EQ(result, ERROR_TIMEOUT);
}

} // namespace
} // namespace pyx::test
