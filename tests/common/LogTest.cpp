/*
 * Runs the logging macros and the logger against a test registry that holds the switches, then
 * compares the text of the log exactly. A logger keeps the switches it has read for a while, so
 * tests that change them midway either recreate the Logger instance or wait for the switches to
 * age. Other tests cover several writers at once, a lock that someone else holds, and loggers that
 * are already gone. SystemCalls diverts imported system functions to count them.
 */
#include "export/common/log/Log.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/HeldMutex.h"
#include "tests/support/ImportSlot.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

namespace pyx::test {
namespace {

/// Counts the calls by which the log could ask the registry or the file system anything, for as long as
/// it lives. It stands in this program's import table, through which the common library calls.
class SystemCalls {
public:
    SystemCalls() {
        // The lambda must be free of captures to become a function pointer, so the function it
        // passes the call on to is kept in a static member.
        openKey = swap("RegOpenKeyExA", decltype(openKey)([](auto... arguments) {
                           ++count;
                           return openKey(arguments...);
                       }));
        queryValue = swap("RegQueryValueExA", decltype(queryValue)([](auto... arguments) {
                              ++count;
                              return queryValue(arguments...);
                          }));
        openFile = swap("CreateFileA", decltype(openFile)([](auto... arguments) {
                            ++count;
                            return openFile(arguments...);
                        }));
        // Static, so it still holds what an earlier instance counted; it starts over once the
        // three diversions stand.
        count = 0;
    }
    // The destructor of a copy would put the real functions back while the first object is still
    // meant to count.
    SystemCalls(const SystemCalls&) = delete;
    ~SystemCalls() {
        swap("RegOpenKeyExA", openKey);
        swap("RegQueryValueExA", queryValue);
        swap("CreateFileA", openFile);
    }

    static inline std::atomic<int> count;

private:
    template <class Function>
    static Function swap(const char* name, Function by) {
        void** const slot = importSlot(name);
        EXPECT_NE(slot, nullptr) << name;
        DWORD protection = 0;
        // The import table can lie on a read-only page, so the page is made writable for the
        // exchange and then gets its former protection back.
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
        const auto previous = reinterpret_cast<Function>(std::exchange(*slot, reinterpret_cast<void*>(by)));
        VirtualProtect(slot, sizeof *slot, protection, &protection);
        return previous;
    }

    static inline decltype(&RegOpenKeyExA) openKey;
    static inline decltype(&RegQueryValueExA) queryValue;
    static inline decltype(&CreateFileA) openFile;
};

class Log : public ComponentTest {
protected:
    // Without the clock time a line is the same on each run, so the tests can compare whole texts.
    Log() { registry.set(switches, "Clocktime_In_Header", 0); }

    /// Logs at every level, and counts the texts that were built for it.
    static int logAtEveryLevel() {
        // The number in each text tells how many were built before it. With everything chosen the
        // error reads "error4"; with errors only, the three texts before it are never built and it
        // reads "error1".
        int built = 0;
        LOG_SCOPE(trace, ip1Transport, "trace" << ++built);
        LOG_IN_SCOPE(trace, " inside" << ++built);
        LOG_DETAIL(ip1Transport, "detail" << ++built);
        LOG_ERROR(ip1Discovery, "error" << ++built);
        return built;
    }

    const std::string switches = localKey + "Logger";
};

TEST_F(Log, SwitchedOffItWritesErrorsOnlyAndBuildsNoOtherText) {
    EXPECT_EQ(logAtEveryLevel(), 1);
    EXPECT_EQ(registry.log(), "Ip1Discovery    error1\r\n");
}

TEST_F(Log, WhileItsSwitchesSayNoItAsksTheSystemNothing) {
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started);
        registry.set(switches, "startLog", started);
        registry.set(switches, "All", 0);
        // Comes after the switches are set: an instance that had read them earlier could go on
        // using the old values until they age.
        Logger::destroyInstance(); // forgets the switches it has read
        Logger::createInstance();

        ASSERT_EQ(logAtEveryLevel(), 1); // reads the switches
        const DWORD read = GetTickCount();
        // Made after the call that reads the switches and writes an error line, since both need
        // the system and would be counted.
        const SystemCalls calls;
        for (int round = 0; round < 100; ++round) {
            EXPECT_FALSE(Logger::shouldLog(ip1Transport, level::detail));
            LOG_SCOPE(trace, ip1Transport, "trace" << round);
            LOG_IN_SCOPE(trace, " inside");
        }
        // On a slow machine the rounds can outlast the lifetime of the switches. Reading them
        // again is then correct, so the count says nothing and is not checked.
        if (GetTickCount() - read < BasicLogger::switchLifetime) {
            EXPECT_EQ(SystemCalls::count, 0);
        }
    }
}

TEST_F(Log, MasksChooseLevelsByComponent) {
    registry.turnLogOn();
    registry.set(switches, "All", 0);
    registry.set(switches, "Ip1Transport", 8);
    logAtEveryLevel();
    LOG_DETAIL(ip1Discovery, "not chosen");
    // With this mask the scope writes no lines of its own for beginning and end; its text "trace1"
    // merely introduces the line logged inside it. The error of Ip1Discovery appears although its
    // mask is 0.
    EXPECT_EQ(registry.log(), "Ip1Transport    trace1 inside2\r\n"
                              "Ip1Transport    detail3\r\n"
                              "Ip1Discovery    error4\r\n");
    EXPECT_EQ(registry.dword(switches, "Ip1Discovery"), 0u);
}

TEST_F(Log, TracesNestByThread) {
    registry.turnLogOn();
    {
        LOG_SCOPE(outer, ip1Transport, "outer");
        LOG_SCOPE(inner, ip1Transport, "inner");
        LOG_IN_SCOPE(inner, " says");
        // The result is written as a signed number, so 0xFFFFFFFF appears as -1.
        inner.setResult(0xFFFFFFFF);
        // Joined at once, so that its line falls between those of the open scopes. It carries no
        // indent, because depth is counted for each thread by itself.
        std::thread([] { LOG_DETAIL(ip1Transport, "elsewhere"); }).join();
    }
    EXPECT_EQ(registry.log(), "Ip1Transport    +outer\r\n"
                              "Ip1Transport     +inner\r\n"
                              "Ip1Transport      inner says\r\n"
                              "Ip1Transport    elsewhere\r\n"
                              "Ip1Transport     -inner rc=-1\r\n"
                              "Ip1Transport    -outer\r\n");
}

TEST_F(Log, AScopeThatBeganSwitchedOffWritesItsDetailsOnceSwitchedOn) {
    // The scope keeps its text even though logging is off, or the later line could not begin with
    // "lasting". Having written no beginning, it writes no end either.
    LOG_SCOPE(lasting, ip1Transport, "lasting");
    LOG_IN_SCOPE(lasting, " before");
    registry.turnLogOn();
    Logger::destroyInstance(); // forgets the switches it has read
    Logger::createInstance();
    LOG_IN_SCOPE(lasting, " after");
    EXPECT_EQ(registry.log(), "Ip1Transport    lasting after\r\n");
}

TEST_F(Log, LinesOfManyWritersStayWholeWithTheirHeaders) {
    for (const char* field : {"Clocktime_In_Header", "Proc_Id_In_Header", "Thread_Id_In_Header"})
        registry.set(switches, field, 1);
    {
        // A logger each, as processes have.
        const auto write = [] {
            // With separate loggers no lock inside a single object can keep the lines apart; it
            // takes one that the instances share.
            Logger logger;
            for (int line = 0; line < 25; ++line)
                logger.write(LoggerComponent("AComponentOfLongName", 0), level::error, "text");
        };
        // The threads are joined when the array goes out of scope, so all lines are written before
        // the log is read.
        std::jthread writers[] = {std::jthread(write), std::jthread(write), std::jthread(write),
                                  std::jthread(write)};
    }
    const std::regex line(
        R"(\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\.\d{3} pid=[0-9a-f]{4,} tid=[0-9a-f]{4,} AComponentOfLongName text\r\n)");
    // Four writers with 25 lines each give 100 dots. A torn or mixed line would not match and
    // would leave other characters behind.
    EXPECT_EQ(std::regex_replace(registry.log(), line, "."), std::string(100, '.'));
}

TEST_F(Log, TheSwitchIsTrustedForFiveSeconds) {
    // The moment of reading lies between start and read. The upper limit is measured from read and
    // the lower one from start, so neither fails because the thread was held up in between.
    const DWORD start = GetTickCount();
    ASSERT_FALSE(Logger::shouldLog(ip1Transport, level::detail));
    const DWORD read = GetTickCount();
    registry.turnLogOn();

    // The time is taken before each question, so a "no" counts as too late only if it was asked
    // after the lifetime had passed.
    for (DWORD asked = read; !Logger::shouldLog(ip1Transport, level::detail); asked = GetTickCount()) {
        ASSERT_LT(asked - read, BasicLogger::switchLifetime);
        Sleep(50);
    }
    EXPECT_GE(GetTickCount() - start, BasicLogger::switchLifetime);
}

TEST_F(Log, WithoutTheLocalKeyNothingIsLoggedOrStored) {
    registry.remove(localKey);
    EXPECT_EQ(logAtEveryLevel(), 0);
    EXPECT_FALSE(registry.has(localKey));
}

TEST_F(Log, NeverFailsItsCaller) {
    registry.turnLogOn();
    // Throws while the text is being built, inside the macro. The exception must not reach the
    // caller, and neither macro leaves a line in the log.
    const auto unbuildable = []() -> const char* { throw std::length_error(""); };
    LOG_ERROR(ip1Transport, unbuildable());
    LOG_SCOPE(broken, ip1Transport, unbuildable());

    // This scope ends after the loggers are destroyed, so its destructor has to cope without them
    // as well.
    LOG_SCOPE(outlivesShutdown, ip1Transport, "scope");
    Logger::destroyInstance();
    Localize::destroyInstance();
    EXPECT_EQ(logAtEveryLevel(), 0);
    EXPECT_EQ(registry.log(), "Ip1Transport    +scope\r\n");
}

TEST_F(Log, ALineThatWaitsTooLongForOtherWritersIsLost) {
    // A log of its own: every process of the machine shares the module's lock.
    const std::string name = "held" + std::to_string(GetCurrentProcessId()) + ".log";
    const std::filesystem::path file = (std::filesystem::temp_directory_path() / name).make_preferred();
    BasicLogger logger(file.string(), 15);
    constexpr DWORD laterLines = 20;
    constexpr DWORD laterWaits = 500;
    std::future<std::pair<DWORD, DWORD>> waited;
    {
        // The lock's name is derived from the file's name; a different spelling here would hold a
        // mutex that the logger never asks for.
        const HeldMutex hung("MVLOG_" + name);
        waited = std::async(std::launch::async, [&] {
            const DWORD start = GetTickCount();
            logger.write(ip1Transport, level::error, "lost");
            const DWORD first = GetTickCount();
            // The lock is held still: the lines after the first one that gave up wait only briefly.
            for (DWORD line = 0; line < laterLines; ++line)
                logger.write(ip1Transport, level::error, "lost too");
            return std::pair(first - start, GetTickCount() - first);
        });
        // Should the writer take too long, this fails instead of blocking. Leaving the block then
        // releases the lock, so that get() below can return.
        EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(BasicLogger::fileLockTimeout + laterWaits + 300)),
                  std::future_status::ready);
    }
    const auto [first, rest] = waited.get();
    // GetTickCount advances in steps of some 10 to 16 ms, so a full wait can measure slightly
    // short.
    EXPECT_GE(first, BasicLogger::fileLockTimeout - 20);
    EXPECT_LT(rest, laterWaits);
    // Giving up is not final: once the lock is free, the same logger writes again. The file must
    // hold this line alone.
    logger.write(ip1Transport, level::error, "written");

    std::ostringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    std::filesystem::remove(file);
    EXPECT_TRUE(std::regex_match(text.str(), std::regex(R"([-/:. 0-9]+ Ip1Transport    written\r\n)")))
        << text.str();
}

} // namespace
} // namespace pyx::test
