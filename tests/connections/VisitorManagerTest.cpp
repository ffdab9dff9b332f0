/*
 * One thread registers 5000 prototypes with the visitor manager while three others ask for those
 * already there and count clones with a wrong number. The atomic counter tells the askers how far
 * registration has come, and they finish once they have seen it complete.
 */
#include "ip1/connections/core/Ip1VisitorManager.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>

namespace pyx::test {
namespace {

/// A prototype whose clones carry its number.
struct Numbered : Ip1Visitor {
    Numbered(const std::string& name, std::uint32_t number) {
        setName(name);
        setValue(number);
    }
    // The number alone tells the clones apart, so the name stays empty.
    Ip1Visitor* clone() const override { return new Numbered({}, getValue()); }
};

// A host may ask for visitors while start-up still registers them.
TEST(VisitorManager, HandsOutEveryPrototypeWhileOthersAreRegistered) {
    constexpr std::uint32_t count = 5000;
    std::deque<Numbered> prototypes;
    // In order, so that each registration rebalances the path on which the newest are looked up.
    for (std::uint32_t number = 1; number <= count; ++number) {
        const std::string digits = std::to_string(number);
        // Padded to eight digits, so that names sort as their numbers do.
        prototypes.emplace_back("visitor" + std::string(8 - digits.size(), '0') + digits, number);
    }

    Ip1VisitorManager& manager = Ip1VisitorManager::getInstance();
    std::atomic<std::uint32_t> registered = 0;
    const auto ask = [&] {
        std::uint32_t wrong = 0;
        for (std::uint32_t round = 0, known = 0; known < count; ++round) {
            known = registered;
            if (known == 0)
                continue;
            // Picks among the 16 newest: with 100 known, round 18 takes index 100 - 1 - 2 = 97.
            const Numbered& asked = prototypes[known - 1 - round % std::min(known, 16u)];
            Visitor* visitor = manager.doGetVisitor(asked.getName());
            wrong += visitor->getValue() != asked.getValue();
            manager.releaseVisitor(visitor);
        }
        return wrong;
    };
    std::future<std::uint32_t> hosts[] = {std::async(std::launch::async, ask),
                                          std::async(std::launch::async, ask),
                                          std::async(std::launch::async, ask)};
    for (Numbered& prototype : prototypes) {
        manager.registerVisitor(&prototype);
        // Raised after the registration, or an asker could look up a name that is not there yet.
        ++registered;
    }
    for (auto& host : hosts)
        EXPECT_EQ(host.get(), 0u);
    // The manager was given pointers to the prototypes, so it goes first.
    Ip1VisitorManager::destroyInstance();
}

} // namespace
} // namespace pyx::test
