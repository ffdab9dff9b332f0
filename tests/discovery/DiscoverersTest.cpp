#include "ip1/discovery/Ip1Discoverers.h"

#include "export/common/settings/Localize.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/Ip1Refiners.h"
#include "ip1/discovery/discoverers/DiscoveryVisitors.h"
#include "ip1/discovery/discoverers/Ip19200BroadcastDiscoverer.h"
#include "ip1/discovery/discoverers/Ip19200DiscoveryAdapter.h"
#include "ip1/discovery/discoverers/Ip19200UnicastDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1HcpDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1SlpDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1UnverifiedDiscoverer.h"
#include "tests/support/CollectingObserver.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/HeldMutex.h"
#include "tests/support/Module.h"
#include "tests/support/SimulatedDevice.h"

namespace pyx::test {
namespace {

using namespace testing;

/// Makes a record of each raw response as it stands.
struct EchoRefiner : Ip1Refiner {
    std::uint32_t doRefine(std::string& rawResponse, Records& records) override {
        onRefine(findString(rawResponse, vars::address).value_or(""));
        records.push_back(rawResponse);
        return 0;
    }

    std::function<void(const std::string& address)> onRefine = [](const std::string&) {};
};

struct ScriptedDiscoverer : Discoverer {
    ScriptedDiscoverer(const char* name, std::function<void()> script) : script_(std::move(script)) {
        setName(name);
        Ip1Discoverers::getInstance().addDiscoverer(this);
    }
    std::uint32_t doDiscover(const std::string&) override { return script_(), 0; }

private:
    std::function<void()> script_;
};

class Discoverers : public ComponentTest {
protected:
    Discoverers() { Ip1Refiners::getInstance().addRefiner(&refiner); }
    ~Discoverers() override {
        Ip1HcpDiscoverer::destroyInstance();
        Ip1UnverifiedDiscoverer::destroyInstance();
        Ip1SlpDiscoverer::destroyInstance();
        Ip19200BroadcastDiscoverer::destroyInstance();
        Ip19200UnicastDiscoverer::destroyInstance();
        Ip1Discoverers::destroyInstance();
        Ip1Refiners::destroyInstance();
        Ip1ConnectionManager::destroyInstance();
        Ip1ConnectionFactoryManager::destroyInstance();
    }

    void find(const std::string& address) { all.addRawResponse(elements({{"Address", address}})); }

    std::vector<std::string> discover(const std::string& request, std::uint32_t expectedResult = 0) {
        CollectingObserver observer(all);
        EXPECT_EQ(all.doDiscover(request), expectedResult);
        return observer.records.all();
    }

    std::vector<std::string> discoverAddresses(std::uint32_t expectedResult = 0) {
        std::vector<std::string> found = discover("anything", expectedResult);
        for (std::string& record : found)
            record = findString(record, vars::address).value();
        return found;
    }

    Ip1Discoverers& all = Ip1Discoverers::getInstance();
    EchoRefiner refiner;
};

TEST_F(Discoverers, RefineEachAddressOncePerRunWhileTheSearchGoesOn) {
    Inbox<std::string> refining;
    Inbox<bool> queued;
    refiner.onRefine = [&](const std::string& address) { refining.add(address), queued.await(1); };
    ScriptedDiscoverer first("first", [&] { find("10.0.0.5"), refining.await(1); });
    ScriptedDiscoverer namesake("first", [&] { find("10.0.0.6"); });
    ScriptedDiscoverer second("second", [&] {
        for (const char* address : {"10.0.0.9", "10.0.0.5", "10.0.0.10", "10.0.0.9"})
            find(address);
        queued.add(true);
    });

    EXPECT_THAT(discoverAddresses(), ElementsAre("10.0.0.5", "10.0.0.10", "10.0.0.9"));
    EXPECT_THAT(discoverAddresses(), SizeIs(3));
    EXPECT_THAT(discover(""), IsEmpty());
}

// More than a 16-bit count, and more than a queue that is searched for each device would get through.
TEST_F(Discoverers, WorkOffALongQueue) {
    constexpr int count = 70'000;
    Inbox<bool> queued;
    refiner.onRefine = [&](const std::string&) { queued.await(1); };
    ScriptedDiscoverer flood("flood", [&] {
        for (int number = 0; number < count; ++number)
            find(std::to_string(number));
        queued.add(true);
    });
    EXPECT_EQ(discover("anything").size(), count);
}

TEST_F(Discoverers, StopSearchingAtAFailureButReportWhatWasFound) {
    std::function<void()> fail = [] { THROW_WIN32("denied", ERROR_ACCESS_DENIED); };
    ScriptedDiscoverer first("first", [&] { find("a"), fail(); });
    ScriptedDiscoverer second("second", [&] { find("b"); });

    EXPECT_THAT(discoverAddresses(ERROR_ACCESS_DENIED), ElementsAre("a"));
    EXPECT_EQ(all.doDiscoverSpecific(""), 0u);
    fail = [] { throw std::bad_alloc(); };
    EXPECT_THAT(discoverAddresses(), ElementsAre("a"));
}

TEST_F(Discoverers, SkipOnlyTheDeviceWhoseRefiningThrows) {
    struct : Observer {
        using Observer::update;
        void update(const std::string&) override { throw std::runtime_error("the host's own trouble"); }
    } clumsy;
    all.attach(&clumsy);
    registry.turnLogOn();
    refiner.onRefine = [](const std::string& address) {
        if (address == "b")
            throw std::out_of_range("b");
    };
    ScriptedDiscoverer method("method", [&] { find("a"), find("b"), find("c"); });

    EXPECT_THAT(discoverAddresses(), ElementsAre("a", "c"));
    EXPECT_THAT(registry.log(), HasSubstr("skipping <Address>b</Address>"));
}

TEST_F(Discoverers, FinishOnlyTheDeviceInHandAfterACancel) {
    Inbox<bool> refining, cancelled;
    refiner.onRefine = [&](const std::string&) { refining.add(true), cancelled.await(1); };
    ScriptedDiscoverer first("first", [&] {
        if (!cancelled.all().empty())
            return;
        find("in hand"), refining.await(1), find("waiting");
        EXPECT_EQ(all.doCancelDiscovery(nullptr), 0u);
        find("late"), cancelled.add(true);
    });
    ScriptedDiscoverer second("second", [&] { find("second"); });

    EXPECT_THAT(discoverAddresses(), ElementsAre("in hand"));
    find("between the runs");
    all.doCancelDiscovery("");
    EXPECT_THAT(discoverAddresses(), ElementsAre("second"));
}

TEST_F(Discoverers, DescribeAnHcpSearch) {
    Ip1HcpDiscoverer::getInstance();
    const std::pair<std::string, std::string> cases[] = {
        {elements({{"Subnets", "x;ALL_LOCAL"}}), elements({{"LocalSubnets", "1"}})},
        {elements({{"Subnets", "10.0.0.0:255.0.0.0"}}), elements({{"RemoteSubnets", "10.0.0.0:255.0.0.0;"}})},
        {elements({{"Subnets", "10.0.0.0:255.0.0.0"}, {"Address", "printer1.test"}}),
         elements({{"RemoteSubnets", "198.51.100.201:255.255.255.0;"}, {"UNICAST", "1"}})},
    };
    for (const auto& [where, search] : cases) {
        EXPECT_THAT(
            discover(elements({{"DiscoveryMethod", "hcpDiscoverer"}, {"ResolveAddresses", "7"}}) + where),
            ElementsAre(elements({{"Refiner", "hcpRefiner"}}) + search +
                        elements({{"ResolveAddresses", "1"}, {"Address", "0.0.0.0"}, {"BeenRefined", "1"}})));
    }
}

TEST_F(Discoverers, PassAnEnteredAddressOnOnlyWithItsPortType) {
    Ip1UnverifiedDiscoverer::getInstance();
    const std::string request = elements({{"DiscoveryMethod", "unverifiedDiscoverer"},
                                          {"MacAddress", "0200"},
                                          {"UnverifiedAddress", "any name"}});
    EXPECT_THAT(discover(request), IsEmpty());
    EXPECT_THAT(discover(request + elements({{"PortType", "Lpt1"}})),
                ElementsAre(elements({{"Address", "any name"},
                                      {"PortType", "Lpt1"},
                                      {"MacAddress", "0200"},
                                      {"Refiner", "unverifiedRefiner"},
                                      {"BeenRefined", "1"}})));
}

/// One adapter for every connection of a sweep, so that it is the receiving that is measured.
struct SweepFactory : ConnectionFactory {
    Connectable* doMake(Connectable* upper, const std::string&, const std::string&) override {
        adapter.setSide(Connectable::sideA, upper);
        return &adapter;
    }
    Ip19200DiscoveryAdapter adapter{SocketAddress()};
};

TEST_F(Discoverers, MissNoneOfAThousandDevicesThatAnswerASweep) {
    SweepFactory factory;
    Ip1ConnectionFactoryManager::getInstance().registerFactory(names::discovery9200Connection, &factory);
    registry.set(sharedKey + "Ip1\\Settings", "9200UnicastDiscoveryTimeout",
                 patience / std::chrono::milliseconds(1));
    Ip19200UnicastDiscoverer::getInstance();

    const SimulatedDevice fleet({{"fleet", 1000}});
    refiner.onRefine = [&, refined = 0](const std::string&) mutable {
        if (++refined == 1000)
            all.doCancelDiscovery("");
    };
    EXPECT_EQ(discover(elements({{"DiscoveryMethod", "9200UnicastDiscoverer"},
                                 {"Ranges", fleet.address(0) + "-" + fleet.address(999)}}))
                  .size(),
              1000);
}

/// Stacks of one layer that sends nothing, and an account of them.
struct CountingFactory : ConnectionFactory {
    /// Counts the queries that it is asked to send.
    struct Layer : RecordingLayer {
        explicit Layer(int& queries) : queries(queries) {}

        using RecordingLayer::doAccept;
        void doAccept(Visitor& visitor) override {
            queries += dynamic_cast<Ip1DiscoveryVisitor*>(&visitor) != nullptr;
            RecordingLayer::doAccept(visitor);
        }

        int& queries;
    };

    CountingFactory() {
        for (const char* type : {names::discovery9200Connection, names::slpDiscoveryConnection})
            Ip1ConnectionFactoryManager::getInstance().registerFactory(type, this);
    }

    Connectable* doMake(Connectable*, const std::string& type, const std::string&) override {
        auto* layer = new Layer(queries);
        layer->setName(type);
        layer->onOpen = [this, fails = ++made == failing] {
            whileOpening();
            return fails ? WSAEMFILE : 0;
        };
        return layer;
    }
    void doUnMake(Connectable* top) override {
        givenBackClosed += !top->isOpen();
        delete top;
    }

    int failing = 0; ///< which stack, from 1, does not open
    std::function<void()> whileOpening = [] {};
    int made = 0;
    int queries = 0;
    int givenBackClosed = 0;
};

TEST_F(Discoverers, GiveEveryConnectionBackHoweverTheRunEnds) {
    registry.set(sharedKey + "Ip1\\Settings", "9200UnicastDiscoveryTimeout", 0);
    CountingFactory factory;
    Ip1SlpDiscoverer::getInstance();
    Ip19200BroadcastDiscoverer::getInstance();
    Ip19200UnicastDiscoverer::getInstance();

    // The first subnet, the range and the first address all begin at 10.0.0.1, and so share a stack.
    const std::string where = elements({{"Subnets", "10.0.0.1:255.255.255.252;10.0.1.1:255.255.255.252"},
                                        {"Ranges", "10.0.0.1-10.0.0.2"},
                                        {"Address", "10.0.0.1;10.0.2.1"}});
    const struct {
        const char* method;
        int failing, made;
        std::uint32_t result;
    } cases[] = {
        {"9200UnicastDiscoverer", 0, 3, 0},
        {"9200UnicastDiscoverer", 2, 2, 0},
        {"9200BroadcastDiscoverer", 2, 2, WSAEMFILE},
        {"slpDiscoverer", 1, 1, WSAEMFILE},
    };
    for (const auto& [method, failing, made, result] : cases) {
        SCOPED_TRACE(method);
        factory.made = factory.givenBackClosed = 0;
        factory.failing = failing;
        discover(elements({{"DiscoveryMethod", method}}) + where, result);
        EXPECT_EQ(factory.made, made);
        EXPECT_EQ(factory.givenBackClosed, made);
    }
}

TEST_F(Discoverers, SendNothingOnceCancelledWhileTheRequestIsRead) {
    CountingFactory factory;
    // The host gives up while a name is being looked up.
    ip().getaddrinfo = [](const char*, const char*, const addrinfo*, addrinfo**) {
        Ip1Discoverers::getInstance().doCancelDiscovery("");
        return WSAHOST_NOT_FOUND;
    };
    // Each method alone: every one reads the request, and the first to read it meets the cancel.
    const auto sendsNothing = [&]<class Method>(std::type_identity<Method>, const char* method) {
        SCOPED_TRACE(method);
        Method::getInstance();
        factory.made = 0;
        discover(elements({{"DiscoveryMethod", method},
                           {"Subnets", "10.0.0.1:255.255.255.252"},
                           {"Address", "printer.test"}}));
        EXPECT_EQ(factory.made, 0);
        Method::destroyInstance();
    };
    sendsNothing(std::type_identity<Ip1SlpDiscoverer>(), "slpDiscoverer");
    sendsNothing(std::type_identity<Ip19200BroadcastDiscoverer>(), "9200BroadcastDiscoverer");
    sendsNothing(std::type_identity<Ip19200UnicastDiscoverer>(), "9200UnicastDiscoverer");
}

// The unicast's own cancel closes what it has opened, so that a query after it goes nowhere.
TEST_F(Discoverers, SendNothingOnceCancelledWhileAConnectionOpens) {
    CountingFactory factory;
    factory.whileOpening = [] { Ip1Discoverers::getInstance().doCancelDiscovery(""); };
    const auto sendsNothing = [&]<class Method>(std::type_identity<Method>, const char* method) {
        SCOPED_TRACE(method);
        Method::getInstance();
        factory.made = factory.queries = 0;
        discover(elements(
            {{"DiscoveryMethod", method}, {"Subnets", "10.0.0.1:255.255.255.252;10.0.1.1:255.255.255.252"}}));
        EXPECT_EQ(factory.made, 1);
        EXPECT_EQ(factory.queries, 0);
        Method::destroyInstance();
    };
    sendsNothing(std::type_identity<Ip1SlpDiscoverer>(), "slpDiscoverer");
    sendsNothing(std::type_identity<Ip19200BroadcastDiscoverer>(), "9200BroadcastDiscoverer");
}

} // namespace
} // namespace pyx::test

namespace pyx::test {
namespace {

/// Beside another process that holds the log's lock for good, with the log switched on: every line
/// after the first that waited out the bound still waits briefly, also on the thread that receives.
class AloneBesideAHungLog : public Discoverers {};

TEST_F(AloneBesideAHungLog, ASweepStillFindsEveryDeviceThatAnswersInTime) {
    SweepFactory factory;
    Ip1ConnectionFactoryManager::getInstance().registerFactory(names::discovery9200Connection, &factory);
    registry.set(sharedKey + "Ip1\\Settings", "9200UnicastDiscoveryTimeout", 3000);
    registry.turnLogOn();
    Ip19200UnicastDiscoverer::getInstance();

    constexpr int devices = 200;
    const SimulatedDevice fleet({{"fleet", devices}});
    const std::string sweep = elements({{"DiscoveryMethod", "9200UnicastDiscoverer"},
                                        {"Ranges", fleet.address(0) + "-" + fleet.address(devices - 1)}});
    EXPECT_EQ(discover(sweep).size(), devices);
    const HeldMutex hung("MVLOG_" + Localize::getInstance().getLocalId() + ".log");
    const DWORD start = GetTickCount();
    EXPECT_EQ(discover(sweep).size(), devices) << "after " << GetTickCount() - start << " ms";
}

} // namespace
} // namespace pyx::test
