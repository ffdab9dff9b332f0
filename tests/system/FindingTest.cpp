/*
 * Runs discoveries against simulated devices and checks which of them are reported, how often, and
 * what ends a run. A request is a string of elements that names methods and areas. `discover`
 * takes it to its end on the test's own thread, while BackgroundRun keeps it going on another, so
 * that the test can wait for records, make devices answer or cancel midway. Settings are read at
 * start-up, so tests that change them do so before a restart.
 */
#include "tests/support/HcpStandIn.h"
#include "tests/system/DiscoveryTest.h"

#include <future>

namespace pyx::test {
namespace {

using namespace testing;

std::string by(const std::string& methods) {
    return elements({{"DiscoveryMethod", methods}});
}

const std::string unicast = by("9200UnicastDiscoverer");

// Both ends belong to the range: members 20 to 22 are three addresses.
std::string rangeOf(const SimulatedDevice& fleet, std::uint32_t first, std::uint32_t last) {
    return fleet.address(first) + "-" + fleet.address(last);
}

std::vector<std::string> addressesIn(const std::vector<std::string>& records) {
    return valuesOf(records, vars::address);
}

/// A run on a thread of its own, which is cancelled with this object at the latest.
class BackgroundRun {
public:
    // The request is copied into the lambda, because the caller's string may be a temporary that
    // is gone while the run still reads it.
    BackgroundRun(const Module& module, const std::string& request)
        : discoverer_(*module.discoverer()), observer_(discoverer_),
          result_(
              std::async(std::launch::async, [this, request] { return discoverer_.doDiscover(request); })) {}

    /// A cancel that comes before the run has begun is lost, hence the repeats.
    ~BackgroundRun() {
        // A run that has already ended is ready at the first look, so no cancel is sent that could
        // disturb a later one.
        while (result_.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            discoverer_.doCancelDiscovery("");
    }

    /// The addresses reported, once there are that many.
    std::vector<std::string> await(std::size_t count) const {
        // The count is a minimum, not a limit: await(0) after the end of a run gives all its
        // records.
        return addressesIn(observer_.records.await(count));
    }
    // Waiting does not use up the future, so this can be asked again and the destructor can still
    // wait on it.
    bool ends() const { return result_.wait_for(patience) == std::future_status::ready; }

private:
    // The order of these members matters. The observer listens before result_ starts the thread,
    // so no early record is missed, and result_ is destroyed first, while the observer still
    // exists.
    Discoverer& discoverer_;
    CollectingObserver observer_;
    std::future<std::uint32_t> result_;
};

using DiscoveryRun = DiscoveryTest;

TEST_F(DiscoveryRun, BroadcastIsTheDefaultAndFindsEachDeviceOnce) {
    const SimulatedDevice plain({{"discoverable", true}});
    const SimulatedDevice noisy({{"discoverable", true}, {"discoveryCopies", 5}, {"oversizedFirst", true}});
    const SimulatedDevice foreign({{"discoverable", true}, {"discoveryReply", hex("FE 00 00")}});

    // No DiscoveryMethod is given, so the default applies. The matcher wants each address exactly
    // once, although `noisy` answers five times.
    EXPECT_THAT(addressesIn(discover(elements({{"Subnets", "ALL_LOCAL"}}))),
                UnorderedElementsAre(plain.address(), noisy.address()));
    EXPECT_EQ(plain.await("query").text("destination"), "198.51.100.255");
    EXPECT_EQ(plain.count("query"), 1);
    EXPECT_EQ(plain.count("slpRequest"), 0);
    // A reply that is not understood must not lead to a request to its sender.
    EXPECT_EQ(foreign.count("request"), 0);
}

TEST_F(DiscoveryRun, AllMethodsTogetherReportEachDeviceOnceAsItsFirstFinderSawIt) {
    setTimeout("9200UnicastDiscoveryTimeout", 0);
    restart();
    const HcpStandIn library({elements({{"IPADDRESS", "198.51.100.204"}, {"MACUAA", "0000AABBCCDD"}})});
    const SimulatedDevice entered({{"discoverable", true}, {"address", "198.51.100.245"}});
    const SimulatedDevice everywhere(
        {{"discoverable", true}, {"address", "198.51.100.246"}, {"slpName", "By SLP"}});
    const SimulatedDevice withoutSlp(
        {{"discoverable", true}, {"address", "198.51.100.247"}, {"slpReply", "no"}});

    // The link's broadcast address, as a subnet with no hosts: sweeping absent neighbours takes seconds.
    const auto records = discover(
        by("9200UnicastDiscoverer;9200BroadcastDiscoverer;slpDiscoverer;unverifiedDiscoverer;hcpDiscoverer") +
        elements({{"Subnets", "198.51.100.255:255.255.255.255"},
                  {"Ranges", "198.51.100.245-198.51.100.247"},
                  {"UnverifiedAddress", entered.address()},
                  {"PortType", "Internal"}}));
    // SLP may have reported this device already, so its record does not prove that the sweep
    // reached it. The query to its own address does, and the answer to it must not add a second
    // record.
    everywhere.await("query", {{"destination", everywhere.address()}});

    EXPECT_THAT(addressesIn(records), UnorderedElementsAre("198.51.100.204", entered.address(),
                                                           everywhere.address(), withoutSlp.address()));
    // "By SLP" can come just from the SLP reply of `everywhere`, so it shows that the later
    // finders did not replace that record. `withoutSlp` gives no such reply and is left to the
    // other methods.
    EXPECT_THAT(valuesOf(records, vars::adapterModelName),
                UnorderedElementsAre("(absent)", "(absent)", "By SLP", "Simulated Printer"));
}

TEST_F(DiscoveryRun, SlpHearsOnlyTheSubnetsAndRangesAskedFor) {
    const SimulatedDevice inRange({{"discoverable", true}, {"address", "198.51.100.241"}});
    const SimulatedDevice outside({{"discoverable", true}, {"address", "198.51.100.242"}});
    const SimulatedDevice inSubnet({{"discoverable", true}, {"address", "198.51.100.244"}});

    EXPECT_THAT(addressesIn(discover(by("slpDiscoverer") +
                                     elements({{"Ranges", "198.51.100.240-198.51.100.241"},
                                               {"Subnets", "198.51.100.246:255.255.255.252"}}))),
                UnorderedElementsAre(inRange.address(), inSubnet.address()));
    // The request is multicast and reaches this device too. The areas decide which replies are
    // reported, not who is asked.
    EXPECT_EQ(outside.await("slpRequest").text("destination"), "224.0.1.22");

    // Areas that all name no address hold no device, rather than every one.
    EXPECT_THAT(discover(by("slpDiscoverer") +
                         elements({{"Ranges", "198.51.100.240-nowhere"}, {"Subnets", "198.51.100.0:junk"}})),
                IsEmpty());
    // One request from each run: the second was sent even though none of its areas could be used.
    EXPECT_EQ(outside.count("slpRequest"), 2);
}

TEST_F(DiscoveryRun, SlpIsNotMisledByHostileReplies) {
    const SimulatedDevice honest({{"discoverable", true}, {"oversizedFirst", true}, {"discoveryCopies", 2}});
    const SimulatedDevice impostor(
        {{"discoverable", true}, {"slpAddress", honest.address()}, {"slpName", "Impostor"}});
    const SimulatedDevice malformed({{"discoverable", true}, {"slpPorts", "many"}});
    const SimulatedDevice boastful({{"discoverable", true}, {"slpPorts", "FFFFFFFF"}});
    const SimulatedDevice injecting({{"discoverable", true}, {"slpName", "<UdpPort>1</UdpPort>"}});

    const auto records = discover(by("slpDiscoverer"));
    // The impostor claims the honest device's address, and the two with unusable slpPorts are
    // dropped.
    EXPECT_THAT(addressesIn(records), UnorderedElementsAre(honest.address(), injecting.address()));
    // The name under the honest address is its own, not "Impostor". Angle brackets in a name
    // become underscores, since a record is itself made of elements and the name could otherwise
    // pass for a UdpPort field.
    EXPECT_THAT(valuesOf(records, vars::adapterModelName),
                UnorderedElementsAre("Simulated Printer", "_UdpPort_1_/UdpPort_"));
}

TEST_F(DiscoveryRun, SweepProbesTheHostsOfSubnetsAndRangesAndNobodyElse) {
    const SimulatedDevice fleet({{"fleet", 40}}); // member n has the host number n + 1
    std::vector<std::string> expected;
    // Member 10 is host 11, and the mask's last byte 248 puts it in the block 8 to 15. Without the
    // first and last address that leaves hosts 9 to 14, which are members 8 to 13. The range adds
    // 20 to 22 and the single address 39.
    for (const std::uint32_t member : {8, 9, 10, 11, 12, 13, 20, 21, 22, 39})
        expected.push_back(fleet.address(member));

    // The other entries must add nothing: a block of two addresses with no host between its ends,
    // a mask that is no mask, a range that runs backwards, one without an end, and a name that
    // does not resolve.
    const BackgroundRun run(
        module, unicast + elements({{"Subnets", fleet.address(10) + ":255.255.255.248;" + fleet.address(0) +
                                                    ":255.255.255.254;" + fleet.address(1) + ":none"},
                                    {"Ranges", rangeOf(fleet, 20, 22) + ";" + rangeOf(fleet, 26, 25) + ";" +
                                                   fleet.address(30) + "-;255.255.255.255-255.255.255.255"},
                                    {"Address", "nobody.test;" + fleet.address(39)}}));

    EXPECT_THAT(run.await(expected.size()), UnorderedElementsAreArray(expected));
    // Ten queries for ten devices: nobody else in the fleet was probed, and nobody twice.
    EXPECT_EQ(fleet.count("query"), expected.size());
}

TEST_F(DiscoveryRun, EndsAsSoonAsEverySingleAddressHasItselfAnswered) {
    const SimulatedDevice eager({{"discoveryCopies", 3}});
    const SimulatedDevice late({{"discoveryCopies", 0}});
    const SimulatedDevice stranger;
    const std::string request =
        unicast + elements({{"Address", eager.address6() + ";nobody.test;" + late.address()}});
    {
        // This run is cancelled at the end of the block while `late` still owes its answer. The
        // same request then starts afresh.
        const BackgroundRun unanswered(module, request); // must leave nothing behind for the next
        unanswered.await(1);
        late.await("query");
    }

    const BackgroundRun run(module, request);
    // Index 1 is the query of the second run, as the first run left the one at index 0. Its sender
    // port is where this run listens for answers.
    const auto port = late.await("query", 1).number("senderPort");
    stranger.run("rubbish", {{"ports", port}, {"count", 20}});
    stranger.run("datagram", {{"port", port}, {"data", hex("FF FE")}});
    // `eager` and `stranger` are reported by now. Neither the extra copies from the one nor the
    // answer from the other may count as the answer of `late`.
    run.await(2);

    late.run("datagram", {{"port", port}, {"data", hex("FF FE")}});
    EXPECT_TRUE(run.ends());
    // If the run had ended too early, the answer from `late` would be missing here.
    EXPECT_THAT(run.await(0), UnorderedElementsAre(eager.address6(), stranger.address(), late.address()));
}

TEST_F(DiscoveryRun, SpecificSearchProbesTheAddressAndIgnoresTheRest) {
    const SimulatedDevice wanted, other;
    const CollectingObserver observer(*module.discoverer());

    EXPECT_EQ(module.discoverer()->doDiscoverSpecific(
                  by("slpDiscoverer") +
                  elements({{"Ranges", rangeOf(other, 0, 0)}, {"Address", wanted.address()}})),
              0u);
    // With no address left to ask there is nothing to wait for, so this returns despite the
    // endless time-out, and without an error.
    EXPECT_EQ(module.discoverer()->doDiscoverSpecific(elements({{"Address", "nobody.test"}})), 0u);
    // The observer hears both searches, so the one record also shows that the range with `other`
    // was ignored and that the second search found nothing.
    EXPECT_THAT(addressesIn(observer.records.all()), ElementsAre(wanted.address()));
}

TEST_F(DiscoveryRun, CancelAtAnyMomentEndsASweepAndLeavesNothingForTheNextRun) {
    const SimulatedDevice printer;
    // At 0 the cancel is left to the destructor of BackgroundRun and may fall before, at or after
    // the start of the run, hence the repeats. At 1000 the whole fleet has been probed and the
    // sweep is in the addresses beyond it.
    for (const std::size_t queries : {0, 0, 0, 1, 1, 10, 50, 200, 1000}) {
        SCOPED_TRACE(queries);
        // The last range alone holds 268,435,455 addresses.
        const SimulatedDevice fleet({{"fleet", 1000}});
        // After the fleet come more addresses than could be probed within any patience.
        const std::string endless =
            unicast + elements({{"Ranges", rangeOf(fleet, 0, 999) + ";240.0.0.0-255.255.255.254"}});
        {
            const BackgroundRun run(module, endless);
            if (queries > 0) {
                fleet.await("query", queries - 1);
                EXPECT_EQ(module.discoverer()->doCancelDiscovery(unicast.c_str()), 0u);
                ASSERT_TRUE(run.ends());
            }
        }
        // A cancel left over would make this run come back empty, and late answers from the fleet
        // would add records to it.
        EXPECT_THAT(addressesIn(discoverAt(printer.address())), ElementsAre(printer.address()));
    }
}

TEST_F(DiscoveryRun, CancelEndsEachWaitOfTheRunAtOnceAndNothingMoreIsSent) {
    // With these and the fixture's unicast time-out no wait ends by itself within the test's
    // patience, so a run that ends was ended by the cancel.
    setTimeout("9200BroadcastDiscoveryTimeout", forEver);
    setTimeout("SlpMulticastDiscoveryTimeout", forEver);
    restart();
    const std::string link = elements({{"Subnets", "198.51.100.0:255.255.255.0"}});
    std::string subnets; // with a second's pause after each, more than any patience
    for (int host = 1; host <= 50; ++host)
        subnets += "198.51.100." + std::to_string(host) + ":255.255.255.0;";
    const std::string broadcastThenUnicast = by("9200BroadcastDiscoverer;9200UnicastDiscoverer");
    const SimulatedDevice::Fields silent{{"discoverable", true}, {"discoveryCopies", 0}};
    // The delay outlasts the one-second pause after the single subnet, so the answer falls into
    // the time-out that follows.
    const SimulatedDevice::Fields answersAfterThePause{{"discoverable", true}, {"discoveryDelayMs", 1500}};

    // In the first three cases another method follows the one that waits. If the cancel ended just
    // the wait, that method would go on to send queries.
    const struct {
        const char* wait;
        std::string request; // the printer's Address is added
        SimulatedDevice::Fields printer;
        const char* lastSent; // before the wait; none: the printer is reported in it
        std::string cancel = "";
    } cases[] = {
        {"SLP's time-out", by("slpDiscoverer;9200BroadcastDiscoverer") + link, silent, "slpRequest"},
        {"a pause between subnets", broadcastThenUnicast + elements({{"Subnets", subnets}}), silent, "query"},
        {"the broadcast's time-out", broadcastThenUnicast + link, answersAfterThePause, nullptr},
        {"the unicast wait", unicast, silent, "query"},
        // What the run would still find is dropped all the same.
        {"the unicast wait, at a cancel that names another method", unicast, silent, "query",
         by("slpDiscoverer")},
    };
    for (const auto& [wait, request, options, lastSent, cancel] : cases) {
        SCOPED_TRACE(wait);
        const SimulatedDevice printer(options);
        const BackgroundRun run(module, request + elements({{"Address", printer.address()}}));
        // Either sign tells that the run has come to the wait in question: its last message has
        // arrived, or a record has been reported during it.
        if (lastSent)
            printer.await(lastSent);
        else
            run.await(1);
        const std::size_t queries = printer.count("query");

        EXPECT_EQ(module.discoverer()->doCancelDiscovery(cancel.c_str()), 0u);
        ASSERT_TRUE(run.ends());
        // Counted again after the run has ended, so a query sent between the cancel and the end
        // would show.
        EXPECT_EQ(printer.count("query"), queries);
    }
}

TEST_F(DiscoveryRun, DeviceThatAsksForPatienceWithoutEndIsGivenUpInTimeOrAtACancel) {
    registry.set(localKey + "Settings", "BidiTimeout", 300);
    registry.set(localKey + "Filters", "Zre", 0);
    const std::string moreFollows = hex("A5 0004 A0 E0 D7 00"); // a part of the answer buys time too
    for (const bool vespid : {false, true}) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(Message() << "vespid " << vespid << ", cancel " << cancel);
            // Without a cancel the short time-out must end the run. With one it is set out of
            // reach, so that just the cancel can.
            setTimeout("NpaTimeout", cancel ? forEver : 10);
            restart();
            const SimulatedDevice stalling({{"vespid", vespid},
                                            {"keepWaiting", 9000},
                                            {"withKeepWaiting", moreFollows},
                                            {"delayMs", 10}});
            const BackgroundRun run(module, unicast + elements({{"Address", stalling.address()}}));

            // The request shows that the run is already talking to the device, so the cancel meets
            // it in the middle of the exchange.
            stalling.await("request");
            if (cancel)
                module.discoverer()->doCancelDiscovery("");
            ASSERT_TRUE(run.ends());
            // A device that never completes its answer is not reported at all.
            EXPECT_THAT(run.await(0), IsEmpty());
        }
    }
}

TEST_F(DiscoveryRun, ObserverMayCancelOnceItHasSeenEnough) {
    struct Canceller : Observer {
        using Observer::update;
        // The cancel is called from inside the report of a record, so it must not wait for the run
        // to end.
        void update(const std::string&) override { discoverer->doCancelDiscovery(""); }
        Discoverer* discoverer = nullptr;
    } canceller;
    // Set before attach, because update() uses the pointer without a check.
    canceller.discoverer = module.discoverer();
    module.discoverer()->attach(&canceller);
    const SimulatedDevice fleet({{"fleet", 200}, {"discoveryCopies", 3}});

    // Up to 600 answers may arrive, yet nothing is reported after the record that brought the
    // cancel.
    EXPECT_THAT(discover(unicast + elements({{"Ranges", rangeOf(fleet, 0, 199)}})), SizeIs(1));
}

TEST_F(DiscoveryRun, DiscovererTakenBeforeStartUpIsHarmlessAndLaterHonoursTheSettings) {
    module.uninitialize();
    const SimulatedDevice printer;
    // The pointer is taken while the module is down and must stay usable after initialize().
    Discoverer* const early = module.discoverer();
    ASSERT_NE(early, nullptr);
    const CollectingObserver observer(*early);
    std::string defaults;
    EXPECT_EQ(early->doGetDiscoveryDefaults(defaults), 0u);
    EXPECT_EQ(early->doCancelDiscovery(nullptr), 0u);
    // Before start-up a run returns success at once and reports nothing.
    EXPECT_THAT(discoverAt(printer.address()), IsEmpty());

    // Written before initialize(), which makes it count. The device then answers after 500 ms, so
    // refining cannot finish in time, and the record must be reported all the same.
    setTimeout("RefinerTimeout", 0);
    registry.turnLogOn();
    ASSERT_EQ(module.initialize(), 0u);
    printer.set({{"delayMs", 500}});
    EXPECT_THAT(discoverAt(printer.address()), SizeIs(1));
    // This observer was attached to `early` before start-up, so its one record shows that the
    // later run went through the same discoverer.
    EXPECT_THAT(observer.records.all(), SizeIs(1));
    EXPECT_THAT(registry.log(), HasSubstr("Refining was terminated by waiting on refineTimeout."));
}

TEST_F(DiscoveryRun, RecordHandedBackUnchangedPrintsAJob) {
    const SimulatedDevice printer;
    const std::string job = pattern(100'000);
    std::size_t printed = 0;
    // One device asked at two addresses gives two records, one for each family.
    for (const std::string& record : discoverAt(printer.address() + ";" + printer.address6())) {
        Connection print(module, "print", record);
        ASSERT_EQ(print.open(), 0u);
        // The record serves twice, as the description of the device and as the base of the job's
        // variables, with just the job name added.
        EXPECT_EQ(print.walk("jobHeaderVisitor", record + elements({{"JobName", "report"}})), 0u);
        EXPECT_EQ(print.write(job), 0u);
        EXPECT_EQ(print.walk("endJob"), 0u);
        EXPECT_EQ(print.close(), 0u);

        const auto arrived = printer.await("job", printed++);
        EXPECT_EQ(arrived.number("crc"), crc32(job));
        EXPECT_EQ(arrived.number("queueNumber"), 0x31);
    }
    // Without this check an empty discovery would skip the loop and pass.
    EXPECT_EQ(printed, 2);
}

} // namespace
} // namespace pyx::test
