#pragma once

#include "tests/support/CollectingObserver.h"
#include "tests/system/SystemTest.h"

namespace pyx::test {

/// The module with short time-outs for discovery. Name a suite that uses it Discovery..., so that
/// its tests take turns on the network.
class DiscoveryTest : public SystemTest {
protected:
    /// How long a method listens that cannot know when everybody has answered.
    static constexpr std::uint32_t listeningTime = 1000;
    /// A time-out that no passing test waits out: a run must end by its answers, or by a cancel.
    static constexpr std::uint32_t forEver = 600'000;

    DiscoveryTest() {
        setTimeout("9200BroadcastDiscoveryTimeout", 0); // it pauses a second after each subnet anyway
        setTimeout("SlpMulticastDiscoveryTimeout", listeningTime);
        setTimeout("9200UnicastDiscoveryTimeout", forEver);
    }

    /// Counts from the next start or restart.
    void setTimeout(const std::string& name, std::uint32_t milliseconds) {
        registry.set(sharedKey + "Ip1\\Settings", name, milliseconds);
    }

    /// One run: the records that it reported. Its notifications are added to `refusals`.
    std::vector<std::string> discover(const std::string& request) {
        CollectingObserver observer(*module.discoverer());
        EXPECT_EQ(module.discoverer()->doDiscover(request), 0u);
        std::ranges::copy(observer.notifications.all(), std::back_inserter(refusals));
        return observer.records.all();
    }

    /// A run over single addresses ("a;b"), which ends as soon as all have answered.
    std::vector<std::string> discoverAt(const std::string& addresses, const std::string& moreVariables = {}) {
        return discover(elements({{"DiscoveryMethod", "9200UnicastDiscoverer"}, {"Address", addresses}}) +
                        moreVariables);
    }

    std::vector<Notification> refusals;
};

/// One variable of each record.
inline std::vector<std::string> valuesOf(const std::vector<std::string>& records, const char* descriptor) {
    std::vector<std::string> values;
    for (const std::string& record : records)
        values.push_back(findString(record, descriptor).value_or("(absent)"));
    return values;
}

} // namespace pyx::test
