#include "ip1/discovery/DeviceHandles.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/HeldMutex.h"
#include "tests/support/ImportSlot.h"

#include <functional>
#include <future>
#include <set>

namespace pyx::test {
namespace {

using testing::HasSubstr;
using testing::SizeIs;

const std::string tableKey = sharedKey + "IP1";

/// A second DeviceHandles shares nothing with the first but the registry and the named lock, just as
/// another process's does, and what this process has learnt of the lock's holders.
class HandleTable : public ComponentTest {
protected:
    static std::uint32_t numberOf(DeviceHandles& table, const std::string& key) {
        std::uint32_t handle = 0;
        EXPECT_TRUE(table.get(key, handle)) << key;
        return handle;
    }

    std::uint32_t numberOfLpt1() {
        std::uint32_t handle = 0;
        EXPECT_TRUE(handles.get("10.0.0.5_0000AABBCCDD_Lpt1", "10.0.0.5_FFFFFFFFFFFF_Lpt1", handle));
        return handle;
    }

    static std::list<std::string> storedKeys() {
        std::list<std::string> keys;
        RegistryKey(tableKey, false, HKEY_LOCAL_MACHINE, RegistryKey::readAccess).getValueNames(keys);
        return keys;
    }

    DeviceHandles handles;
};

TEST_F(HandleTable, KeepsANumberWhateverTheCaseAndWhoeverAsks) {
    EXPECT_EQ(numberOf(handles, "10.0.0.5_0000aabbccdd_Lpt1"), 0x6001);
    EXPECT_EQ(numberOf(handles, "10.0.0.4_0000aabbccdd_Lpt1"), 0x6002);

    DeviceHandles other;
    EXPECT_EQ(numberOf(other, "10.0.0.5_0000AABBCCDD_LPT1"), 0x6001);
    EXPECT_THAT(storedKeys(),
                testing::UnorderedElementsAre("10.0.0.5_0000aabbccdd_Lpt1", "10.0.0.4_0000aabbccdd_Lpt1"));
}

TEST_F(HandleTable, CarriesTheNumberOfAnEnteredAddressOver) {
    registry.set(tableKey, "10.0.0.5_FFFFFFFFFFFF_Lpt1", 24580);
    registry.set(tableKey, "10.0.0.5_FFFFFFFFFFFF_Internal", 24581);

    EXPECT_EQ(numberOfLpt1(), 24580);
    EXPECT_EQ(numberOfLpt1(), 24580);
    EXPECT_TRUE(handles.isUnverified(24580));
    EXPECT_THAT(storedKeys(), testing::UnorderedElementsAre("10.0.0.5_0000AABBCCDD_Lpt1",
                                                            "10.0.0.5_FFFFFFFFFFFF_Internal"));
}

TEST_F(HandleTable, CarriesAnOlderInternalEntryOverWithoutAFlag) {
    registry.set(tableKey, "10.0.0.5_FFFFFFFFFFFF_Internal", 24580);
    EXPECT_EQ(numberOf(handles, "10.0.0.5_0000AABBCCDD_scan"), 24581);

    EXPECT_EQ(numberOfLpt1(), 24580);
    EXPECT_FALSE(handles.isUnverified(24580));
    EXPECT_EQ(registry.dword(tableKey, "10.0.0.5_FFFFFFFFFFFF_Internal"), std::nullopt);
}

TEST_F(HandleTable, GoesOnFromTheHighestNumberWhereverItIsListed) {
    registry.set(tableKey, "a", 24590);
    registry.set(tableKey, "b", 24600);
    registry.set(tableKey, "c", 24577);
    registry.set(tableKey, "d", "no number");

    EXPECT_EQ(numberOf(handles, "new"), 24601);
}

TEST_F(HandleTable, GivesNoNumberTwiceBeforeAllAreTaken) {
    registry.set(tableKey, "nearly the last", 0x67FE);
    registry.set(tableKey, "in the way", 0x6002);

    std::set<std::uint32_t> numbers{0x67FE, 0x6002};
    for (int device = 2; device < 2048; ++device)
        numbers.insert(numberOf(handles, std::to_string(device)));
    EXPECT_THAT(numbers, SizeIs(2048));
    EXPECT_EQ(*numbers.begin(), 0x6000);
    EXPECT_EQ(*numbers.rbegin(), 0x67FF);

    EXPECT_EQ(numberOf(handles, "one too many"), 0x6001);
    EXPECT_EQ(numberOf(handles, "two too many"), 0x6002);
}

TEST_F(HandleTable, TwoUsersAtOnceNeverPickTheSameNumber) {
    const auto fill = [](const std::string& prefix) {
        DeviceHandles table;
        std::set<std::uint32_t> numbers;
        for (int device = 0; device < 40; ++device)
            numbers.insert(numberOf(table, prefix + std::to_string(device)));
        return numbers;
    };
    auto theirs = std::async(std::launch::async, fill, "a");
    auto numbers = fill("b");

    numbers.merge(theirs.get());
    EXPECT_THAT(numbers, SizeIs(80));
}

TEST_F(HandleTable, NoticesANumberThatAnotherGaveOutInBetween) {
    DeviceHandles other;
    registry.set(tableKey, "10.0.0.5_FFFFFFFFFFFF_Lpt1", 0x6010);
    EXPECT_EQ(numberOf(handles, "first"), 0x6011);
    EXPECT_EQ(numberOf(other, "second"), 0x6012);
    numberOfLpt1();
    EXPECT_EQ(numberOf(handles, "third"), 0x6013);
}

TEST_F(HandleTable, FailsForOneBadKeyAndGoesOnWorking) {
    registry.turnLogOn();
    registry.set(tableKey, "text", "no number");

    for (const std::string& key : {std::string("text"), std::string(261, 'k')}) {
        std::uint32_t handle = 0;
        EXPECT_FALSE(handles.get(key, handle));
        EXPECT_EQ(handle, 0);
    }
    EXPECT_THAT(registry.log(), HasSubstr("Exception in DeviceHandles::get() context=RegistryKey::getValue"));

    DeviceHandles other;
    EXPECT_EQ(numberOf(handles, std::string(260, 'k')), 0x6002);
    EXPECT_EQ(numberOf(other, "next"), 0x6003);
}

TEST_F(HandleTable, GivesNoNumberWhileOthersHoldTheTableTooLong) {
    registry.turnLogOn();
    registry.set(tableKey, "10.0.0.5_0000AABBCCDD_Lpt1", 0x6005);
    // Every test program holds the same lock, so it is held here for no longer than the bound.
    constexpr std::uint32_t bound = 100;
    DeviceHandles impatient(bound);
    const struct {
        std::function<bool(std::uint32_t&)> get;
        std::uint32_t number;
    } gets[] = {
        {[&](std::uint32_t& handle) {
             return impatient.get("10.0.0.5_0000AABBCCDD_Lpt1", "10.0.0.5_FFFFFFFFFFFF_Lpt1", handle);
         },
         0x6005},
        {[&](std::uint32_t& handle) { return impatient.get("new", handle); }, 0x6006},
    };
    constexpr int laterLookUps = 5;
    for (const auto& [get, number] : gets) {
        const auto timed = [&] {
            const DWORD start = GetTickCount();
            std::uint32_t handle = 0x6005;
            const bool got = get(handle);
            return std::tuple(got, handle, GetTickCount() - start);
        };
        std::future<std::vector<std::tuple<bool, std::uint32_t, DWORD>>> asked;
        {
            const HeldMutex hung("MV__IP1HANDLES");
            asked = std::async(std::launch::async, [&] {
                std::vector<std::tuple<bool, std::uint32_t, DWORD>> results;
                for (int lookUp = 0; lookUp <= laterLookUps; ++lookUp)
                    results.push_back(timed());
                return results;
            });
            EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(bound + 500)), std::future_status::ready);
        }
        const auto results = asked.get();
        DWORD total = 0;
        for (const auto& [got, handle, waited] : results) {
            EXPECT_FALSE(got);
            EXPECT_EQ(handle, 0u);
            total += waited;
        }
        // Only the first waits out the bound; until a look-up has the table again, the others wait only
        // as long as one that is well would hold it.
        const DWORD first = std::get<DWORD>(results.front());
        EXPECT_GE(first, bound - 20);
        EXPECT_LT(total - first, 2 * bound);
        // Once it has been let go, a look-up has it, and waits for the other test programs that take it
        // for a moment; one of them that holds it longer than that still costs a look-up.
        std::uint32_t handle = 0;
        for (int lookUp = 0; lookUp < 100 && !get(handle); ++lookUp)
            Sleep(10);
        EXPECT_EQ(handle, number);
    }
    EXPECT_THAT(registry.log(), HasSubstr("Exception in DeviceHandles::get() context=DeviceHandles::get() "
                                          "the table is held elsewhere"));

    EXPECT_EQ(numberOfLpt1(), 0x6005);
    EXPECT_EQ(numberOf(handles, "new"), 0x6006);
}

TEST_F(HandleTable, GivesNoNumberThatItCouldNotStore) {
    static decltype(&RegSetValueExA) setValue;
    setValue = swapImport("RegSetValueExA",
                          decltype(setValue)([](auto...) -> LSTATUS { return ERROR_ACCESS_DENIED; }));
    ASSERT_NE(setValue, nullptr);
    std::uint32_t handle = 0;
    EXPECT_FALSE(handles.get("10.0.0.5_0000AABBCCDD_Lpt1", "10.0.0.5_FFFFFFFFFFFF_Lpt1", handle));
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(handles.get("10.0.0.4_0000AABBCCDD_scan", handle));
    EXPECT_EQ(handle, 0u);
    swapImport("RegSetValueExA", setValue);

    EXPECT_THAT(storedKeys(), testing::IsEmpty());
    EXPECT_EQ(numberOf(handles, "10.0.0.4_0000AABBCCDD_scan"), 0x6001);
}

TEST_F(HandleTable, WithoutTheSuiteLivesInTheProcessAndStoresNothing) {
    const std::string vendorKey = "Software\\PyxLaser";
    registry.remove(vendorKey);
    DeviceHandles table;
    DeviceHandles other;

    const std::uint32_t first = numberOf(table, "10.0.0.5_0000aabbccdd_Lpt1");
    EXPECT_EQ(first, 0x6001u);
    EXPECT_EQ(numberOf(other, "10.0.0.5_0000AABBCCDD_LPT1"), first);
    const std::uint32_t entered = numberOf(table, "10.0.0.6_FFFFFFFFFFFF_Lpt1");
    EXPECT_EQ(entered, first + 1);

    std::uint32_t found = 0;
    EXPECT_TRUE(other.get("10.0.0.6_0000AABBCCDD_Lpt1", "10.0.0.6_FFFFFFFFFFFF_Lpt1", found));
    EXPECT_EQ(found, entered);
    EXPECT_TRUE(other.isUnverified(entered));
    EXPECT_EQ(numberOf(table, "10.0.0.7_0000AABBCCDD_Lpt1"), first + 2);
    EXPECT_EQ(numberOf(table, "10.0.0.6_0000aabbccdd_Lpt1"), entered);

    // One made while the suite was there has no number to give, and makes its tree no more.
    std::uint32_t handle = 0x6005;
    EXPECT_FALSE(handles.get("10.0.0.8_0000AABBCCDD_Lpt1", handle));
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(registry.has(vendorKey));
}

} // namespace
} // namespace pyx::test

namespace pyx::test {
namespace {

/// It holds the lock of every test program for longer than they wait.
using AloneBesideAHungTable = HandleTable;

/// A process that is well and adds the devices of a sweep to a full table holds it for as long as it
/// takes to list the table, which is longer than a few milliseconds.
TEST_F(AloneBesideAHungTable, AWellNeighbourOfAFullTableCostsNoLookUpOnceTheHungOneHasGone) {
    for (int device = 0; device < 2000; ++device)
        registry.set(tableKey, "10.0.0." + std::to_string(device) + "_0000AABBCCDD_Lpt1", 0x6001 + device);
    // The bound of the module's own look-ups, well above such a hold also on a busy computer.
    constexpr std::uint32_t bound = 1000;
    DeviceHandles impatient(bound);
    int lost = 0;
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> stop = false;
        std::future<void> neighbour;
        {
            const HeldMutex hung("MV__IP1HANDLES");
            std::uint32_t handle = 0;
            EXPECT_FALSE(impatient.get("10.0.0.1_0000AABBCCDD_Lpt1", handle));
            // It waits for the hung one meanwhile, and knows what this process knows of it.
            neighbour = std::async(std::launch::async, [&stop, round] {
                DeviceHandles well;
                for (int device = 0; device < 100 && !stop; ++device)
                    numberOf(well, std::to_string(round) + "_" + std::to_string(device));
            });
            Sleep(50);
        }
        for (int lookUp = 0; lookUp < 10; ++lookUp) {
            std::uint32_t handle = 0;
            lost += !impatient.get("10.0.0.1_0000AABBCCDD_Lpt1", handle);
            Sleep(5);
        }
        stop = true;
        neighbour.get();
    }
    EXPECT_EQ(lost, 0) << "of 50 look-ups";
}

} // namespace
} // namespace pyx::test
