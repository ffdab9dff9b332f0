/*
 * Checks the threading and system wrappers against real threads, mutexes and a real DLL. The lock
 * tests share one pattern: a helper holds or contends for a named mutex while timedLock measures
 * whether a lock was had and how long it took. Together they fix the timing rules: a hung holder
 * costs one full wait, the waits after it are brief, and within ten bounds full waits return.
 * These tests depend on elapsed time, so their limits leave room for scheduling delays.
 */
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
    // The caller waits here for the result, so the action may refer to the caller's locals.
    return std::async(std::launch::async, action).get();
}

TEST(Thread, EndsWithItsBodysResultOrTheCodeOfWhatItThrew) {
    // Static, so that the body below can use it without a capture. Manual reset keeps it signalled
    // even if the thread begins to wait only after the set.
    static Event go(Event::manualReset);
    RunnableFunction returning([](void*) { return go.wait(INFINITE) ? 5u : 0u; }, nullptr);
    RunnableFunction throwing([](void*) -> std::uint32_t { THROW_WIN32("", 7); }, nullptr);
    Thread first(returning), second(throwing);
    // A thread that has not been started does not count as ended.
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
    // Owned from the start, and acquired once more below, so this thread holds two levels when the
    // single release comes.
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
    // A timeout of zero gets nothing even from a free mutex. The next line shows that it was free,
    // and leaves the other thread as its owner.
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
    // The time is taken before the lock is destroyed, so letting go is not part of it. Unsigned
    // subtraction stays right when the tick count wraps.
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
        BusyNeighbour neighbour(mutex.getName(), {.hung = ending, .bursts = 10 * locks});

        const auto [first, firstWait] = timedLock(mutex, bound);
        EXPECT_FALSE(first);
        // The tick count moves in steps of up to about 16 ms, so a full wait may measure slightly
        // short.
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
        // The neighbour must still be contending at the end; otherwise the locks might have been
        // had only because it had run out of bursts.
        EXPECT_TRUE(neighbour.isBusy());
        EXPECT_TRUE(neighbour.finish());
    }
}

TEST(InterProcessLock, AWaitBesideOneThatRunsOutEndsSoonAfterIt) {
    constexpr std::uint32_t bound = 400;
    Mutex mutex(false, privateLock("hung"), true);
    const HeldMutex hung(mutex.getName());
    auto first = std::async(std::launch::async, [&] { return timedLock(mutex, bound); });
    // The second wait begins 200 ms into the first one's 400. Alone it would last until 600, but
    // it has to end soon after the first gives up, so it may take about 200 ms and at most 300.
    Sleep(bound / 2);
    const auto [second, secondWait] = timedLock(mutex, bound);
    const auto [firstHeld, firstWait] = first.get();
    EXPECT_FALSE(firstHeld);
    EXPECT_GE(firstWait, bound - 20);
    EXPECT_FALSE(second);
    EXPECT_LT(secondWait, bound / 2 + bound / 4);
}

TEST(InterProcessLock, AWaitKeepsItsPlaceAmongBusyNeighboursHoweverLongEachHolds) {
    constexpr std::uint32_t bound = 1000;
    Mutex mutex(false, privateLock("busy"), true);
    // Each keeps the lock for a fifth of the bound, and hands it to the other at once.
    BusyNeighbour neighbours(mutex.getName(),
                             {.hung = std::nullopt, .busy = 2, .hold = bound / 5, .bursts = 100});
    // A waiter that keeps its place has at most the present holder and one other neighbour before
    // it, about 400 ms of the 1000. One that queued anew could fall behind them again and again.
    constexpr int locks = 6;
    int had = 0;
    DWORD longest = 0;
    for (int lock = 0; lock < locks; ++lock) {
        const auto [held, waited] = timedLock(mutex, bound);
        had += held;
        longest = std::max(longest, waited);
    }
    EXPECT_EQ(had, locks) << "the longest wait took " << longest << " ms";
    EXPECT_TRUE(neighbours.isBusy());
    EXPECT_TRUE(neighbours.finish());
}

TEST(InterProcessLock, AHungHolderCostsOneWaitOfTheBoundInTenBoundsAlsoAcrossRestarts) {
    constexpr std::uint32_t bound = 200;
    const std::string name = privateLock("restarted");
    const HeldMutex hung(name);
    // Each time a mutex of its own, as the module has after each start-up.
    const auto lockAnew = [&] {
        // The mutex object is gone after each lock, so what was learnt about the hung holder
        // cannot be kept in it alone.
        Mutex mutex(false, name, true);
        return timedLock(mutex, bound);
    };
    const auto [first, firstWait] = lockAnew();
    // Read after the first wait has failed, so the ten bounds are counted from the refusal and not
    // from the start of that wait.
    const DWORD outageBegan = GetTickCount();
    EXPECT_FALSE(first);
    EXPECT_GE(firstWait, bound - 20);
    for (int lock = 0; lock < 5; ++lock) {
        const auto [held, waited] = lockAnew();
        EXPECT_FALSE(held);
        EXPECT_LT(waited, bound / 2);
    }
    // Ten times the bound later the mutex may have been let go, or taken by another that is well but slow.
    if (const DWORD waited = GetTickCount() - outageBegan; waited < 10 * bound + 50)
        Sleep(10 * bound + 50 - waited);
    const auto [again, againWait] = lockAnew();
    EXPECT_FALSE(again);
    EXPECT_GE(againWait, bound - 20);
    // The repeated full wait renews the outage, so the lock after it is brief again.
    EXPECT_LT(lockAnew().second, bound / 2);
}

TEST(InterProcessLock, ARefusalOfAWaitTooBriefForTheHoldersAfterAHungOneLastsTenBoundsAtMost) {
    constexpr std::uint32_t bound = 300;
    Mutex mutex(false, privateLock("slow"), true);
    // Once the hung one has let go, each of these keeps the lock for longer than a brief wait lasts.
    BusyNeighbour neighbours(
        mutex.getName(),
        {.hung = BusyNeighbour::Ending::letsGo, .busy = 2, .hold = bound / 5, .bursts = 500});
    EXPECT_FALSE(timedLock(mutex, bound).first);
    const DWORD outageBegan = GetTickCount();
    neighbours.letGo();
    int lateRefusals = 0;
    int lateLocks = 0;
    while (lateLocks < 10) {
        // Taken before the lock is tried, so that only attempts begun wholly after the ten bounds
        // are counted. With a bound of 300 that is after 3000 ms; refusals before then are
        // allowed.
        const DWORD began = GetTickCount() - outageBegan;
        const bool held = timedLock(mutex, bound).first;
        if (began > 10 * bound) {
            ++lateLocks;
            lateRefusals += !held;
        }
        Sleep(bound / 10);
    }
    EXPECT_EQ(lateRefusals, 0) << "of " << lateLocks << " locks";
    // Shows that the late locks were won against neighbours still at work, each holding for 60 ms,
    // and not from an idle mutex.
    EXPECT_TRUE(neighbours.isBusy());
    EXPECT_TRUE(neighbours.finish());
}

TEST(Event, ACodedSignalWakesOneWaitWithoutSatisfyingIt) {
    Event event(Event::manualReset);
    event.set(7);
    // The code makes one wait return false, even an endless one. It is then used up, while the
    // manual-reset event stays signalled and satisfies the next wait.
    EXPECT_FALSE(event.wait(INFINITE));
    EXPECT_EQ(event.getCode(), 7u);
    EXPECT_TRUE(event.wait(0));

    event.set(7);
    event.reset();
    event.set();
    // The code of the set before the reset must not leak into this plain signal.
    EXPECT_TRUE(event.wait(0));
}

TEST(Counting, StaysWithinItsBounds) {
    Semaphore semaphore(0, 1);
    EXPECT_FALSE(semaphore.acquire(0));
    semaphore.release();
    // The count is already at its maximum of 1. The refused release adds nothing, so one acquire
    // brings the count back to 0.
    EXPECT_THROW(semaphore.release(), Win32Exception);
    EXPECT_TRUE(semaphore.acquire(0));
    EXPECT_EQ(semaphore.getCount(), 0u);

    ReferenceCount references;
    // A release at zero stays at zero instead of wrapping round, which the following add confirms
    // by returning 1.
    EXPECT_EQ(references.releaseReference(), 0u);
    EXPECT_EQ(references.addReference(), 1u);
}

TEST(Singleton, IsTriedAgainAfterAFailureAndMadeAnewAfterItsEnd) {
    // Static, since a local class cannot use the function's automatic variables. The count goes to
    // 1 with the constructor that throws, to 2 with the instance that both calls below share, and
    // to 3 after that one is destroyed.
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
            // Noted before the throw, so the text shows that the handler ran. The exception must
            // neither leave the destructor of the last user nor keep the DLL loaded.
            steps += "-";
            THROW_WIN32("", 5);
        }
    };
    {
        const BasicDll<Handler> first("ZT__npa.dll");
        // The temporary joins the load that is already there and leaves it while the exception
        // unwinds. The steps stay at one plus, because the first user still holds the DLL.
        EXPECT_THROW(BasicDll<Handler>("ZT__npa.dll").getProcAddress("Missing"), Win32Exception);
        EXPECT_EQ(steps, "+");
    }
    EXPECT_EQ(steps, "+-");
    EXPECT_EQ(GetModuleHandleA("ZT__npa.dll"), nullptr);
    EXPECT_EQ(codeOf([] { BasicDll<Handler>("no such file.dll"); }), ERROR_MOD_NOT_FOUND);
}

TEST(OsVersion, TellsTheSystemsApart) {
    // Version 4.0 appears twice because only the platform tells the two systems apart. Version
    // 10.0 has no code of its own and gives 0, yet still counts as later than both, so the
    // comparisons must not rest on the code.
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
