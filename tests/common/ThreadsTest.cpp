#include "export/common/errors/Exception.h"
#include "export/common/system/BasicDll.h"
#include "export/common/system/OsVersion.h"
#include "export/common/threads/Counters.h"
#include "export/common/threads/KernelObjects.h"
#include "export/common/threads/Singleton.h"
#include "export/common/threads/Thread.h"
#include "tests/support/BusyNeighbour.h"
#include "tests/support/HeldMutex.h"

#include <gmock/gmock.h>

#include <future>

namespace pyx::test {
namespace {

template <class Action>
auto onAnotherThread(Action action) {
    return std::async(std::launch::async, action).get();
}

TEST(Thread, EndsWithItsBodysResultOrTheCodeOfWhatItThrew) {
    static Event go(Event::manualReset);
    RunnableFunction returning([](void*) { return go.wait(INFINITE) ? 5u : 0u; }, nullptr);
    RunnableFunction throwing([](void*) -> std::uint32_t { THROW_WIN32("", 7); }, nullptr);
    Thread first(returning), second(throwing);
    EXPECT_FALSE(first.wait(0));
    first.start();
    second.launch();
    EXPECT_FALSE(first.wait(0));
    go.set();

    for (const auto& [thread, expected] : {std::pair(&first, 5u), {&second, 7u}}) {
        DWORD exitCode = 0;
        EXPECT_TRUE(thread->wait(INFINITE) && GetExitCodeThread(thread->getHandle(), &exitCode));
        EXPECT_EQ(exitCode, expected);
    }
}

TEST(Mutex, OneReleaseByItsOwnerGivesUpEveryLevel) {
    Mutex mutex(true, "", true);
    const auto isFree = [&] {
        return onAnotherThread([&] {
            mutex.release(); // not the owner, or not yet
            return mutex.acquire(20);
        });
    };
    ASSERT_TRUE(mutex.acquire(INFINITE));
    EXPECT_FALSE(isFree());
    mutex.release();
    EXPECT_FALSE(mutex.acquire(0));
    EXPECT_TRUE(isFree());

    // That thread ended as the owner; its level must not be counted as ours.
    ASSERT_TRUE(mutex.acquire(INFINITE));
    EXPECT_NO_THROW(mutex.release());
    EXPECT_THROW(InterProcessLock unnamed(mutex, INFINITE), Win32Exception);
}

/// Whether the lock was had, and how long that took.
std::pair<bool, DWORD> timedLock(Mutex& mutex, std::uint32_t timeout) {
    const DWORD start = GetTickCount();
    const InterProcessLock lock(mutex, timeout);
    return {lock.isHeld(), GetTickCount() - start};
}

/// A lock of this process's own, which no other test takes.
std::string privateLock(const std::string& what) {
    return what + std::to_string(GetCurrentProcessId());
}

TEST(InterProcessLock, OnceAHolderThatOutlastedTheBoundIsGoneABriefHolderCostsNoLock) {
    constexpr std::uint32_t bound = 300;
    constexpr int locks = 100;
    for (const auto& [ending, what] : {std::pair(BusyNeighbour::Ending::letsGo, "lets go"),
                                       std::pair(BusyNeighbour::Ending::ends, "ends")}) {
        SCOPED_TRACE(what);
        Mutex mutex(false, privateLock(what), true);
        BusyNeighbour neighbour(mutex.getName(), ending, 10 * locks);

        const auto [first, firstWait] = timedLock(mutex, bound);
        EXPECT_FALSE(first);
        EXPECT_GE(firstWait, bound - 20);
        // While it is held still, each lock after the first waits only briefly.
        for (int lock = 0; lock < 5; ++lock) {
            const auto [held, waited] = timedLock(mutex, bound);
            EXPECT_FALSE(held);
            EXPECT_LT(waited, bound / 3);
        }
        // Now another has it, which is well and lets it be free only for a moment now and then.
        neighbour.letGo();
        int had = 0;
        for (int lock = 0; lock < locks; ++lock)
            had += timedLock(mutex, bound).first;
        EXPECT_EQ(had, locks);
        EXPECT_TRUE(neighbour.isBusy());
        EXPECT_TRUE(neighbour.finish());
    }
}

TEST(InterProcessLock, AWaitBesideOneThatRunsOutEndsSoonAfterIt) {
    constexpr std::uint32_t bound = 400;
    Mutex mutex(false, privateLock("hung"), true);
    const HeldMutex hung(mutex.getName());
    auto first = std::async(std::launch::async, [&] { return timedLock(mutex, bound); });
    Sleep(bound / 2);
    const auto [second, secondWait] = timedLock(mutex, bound);
    const auto [firstHeld, firstWait] = first.get();
    EXPECT_FALSE(firstHeld);
    EXPECT_GE(firstWait, bound - 20);
    EXPECT_FALSE(second);
    EXPECT_LT(secondWait, bound / 2 + bound / 4);
}

TEST(Event, ACodedSignalWakesOneWaitWithoutSatisfyingIt) {
    Event event(Event::manualReset);
    event.set(7);
    EXPECT_FALSE(event.wait(INFINITE));
    EXPECT_EQ(event.getCode(), 7u);
    EXPECT_TRUE(event.wait(0));

    event.set(7);
    event.reset();
    event.set();
    EXPECT_TRUE(event.wait(0));
}

TEST(Counting, StaysWithinItsBounds) {
    Semaphore semaphore(0, 1);
    EXPECT_FALSE(semaphore.acquire(0));
    semaphore.release();
    EXPECT_THROW(semaphore.release(), Win32Exception);
    EXPECT_TRUE(semaphore.acquire(0));
    EXPECT_EQ(semaphore.getCount(), 0u);

    ReferenceCount references;
    EXPECT_EQ(references.releaseReference(), 0u);
    EXPECT_EQ(references.addReference(), 1u);
}

TEST(Singleton, IsTriedAgainAfterAFailureAndMadeAnewAfterItsEnd) {
    static int attempts;
    struct Fragile : Singleton<Fragile> {
        Fragile() {
            if (++attempts == 1)
                THROW_WIN32("", 5);
        }
    };
    EXPECT_THROW(Fragile::getInstance(), Win32Exception);
    EXPECT_EQ(&Fragile::getInstance(), &Fragile::getInstance());
    Fragile::destroyInstance();
    Fragile::getInstance();
    EXPECT_EQ(attempts, 3);
}

TEST(BasicDll, UsersShareOneLoadAndTheLastFreesItWhateverHappens) {
    static std::string steps;
    struct Handler : DllHandler {
        void initialize(const Dll&) override { steps += "+"; }
        void uninitialize(const Dll&) override {
            steps += "-";
            THROW_WIN32("", 5);
        }
    };
    {
        const BasicDll<Handler> first("ZT__npa.dll");
        EXPECT_THROW(BasicDll<Handler>("ZT__npa.dll").getProcAddress("Missing"), Win32Exception);
        EXPECT_EQ(steps, "+");
    }
    EXPECT_EQ(steps, "+-");
    EXPECT_EQ(GetModuleHandleA("ZT__npa.dll"), nullptr);
    EXPECT_EQ(codeOf([] { BasicDll<Handler>("no such file.dll"); }), ERROR_MOD_NOT_FOUND);
}

TEST(OsVersion, TellsTheSystemsApart) {
    const struct {
        OsVersion version;
        std::uint32_t code;
        bool xp, vista;
    } cases[] = {
        {{4, 0, 0, VER_PLATFORM_WIN32_WINDOWS}, 1, false, false},
        {{4, 0}, 4, false, false},
        {{5, 0}, 5, false, false},
        {{5, 1}, 6, true, false},
        {{6, 0}, 8, true, true},
        {{10, 0}, 0, true, true},
    };
    for (const auto& [version, code, xp, vista] : cases) {
        EXPECT_EQ(version.getVersionCode(), code);
        EXPECT_EQ(version.isXpOrLater(), xp) << code;
        EXPECT_EQ(version.isVistaOrLater(), vista) << code;
    }
}

} // namespace
} // namespace pyx::test
