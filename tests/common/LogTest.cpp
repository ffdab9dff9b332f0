#include "export/common/log/Log.h"

#include "tests/support/ComponentTest.h"

#include <regex>
#include <thread>

namespace pyx::test {
namespace {

class Log : public ComponentTest {
protected:
    Log() { registry.set(switches, "Clocktime_In_Header", 0); }

    /// Logs at every level, and counts the texts that were built for it.
    static int logAtEveryLevel() {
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

TEST_F(Log, MasksChooseLevelsByComponent) {
    registry.turnLogOn();
    registry.set(switches, "All", 0);
    registry.set(switches, "Ip1Transport", 8);
    logAtEveryLevel();
    LOG_DETAIL(ip1Discovery, "not chosen");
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
        inner.setResult(0xFFFFFFFF);
        std::thread([] { LOG_DETAIL(ip1Transport, "elsewhere"); }).join();
    }
    EXPECT_EQ(registry.log(), "Ip1Transport    +outer\r\n"
                              "Ip1Transport     +inner\r\n"
                              "Ip1Transport      inner says\r\n"
                              "Ip1Transport    elsewhere\r\n"
                              "Ip1Transport     -inner rc=-1\r\n"
                              "Ip1Transport    -outer\r\n");
}

TEST_F(Log, LinesOfManyWritersStayWholeWithTheirHeaders) {
    for (const char* field : {"Clocktime_In_Header", "Proc_Id_In_Header", "Thread_Id_In_Header"})
        registry.set(switches, field, 1);
    {
        // A logger each, as processes have.
        const auto write = [] {
            Logger logger;
            for (int line = 0; line < 25; ++line)
                logger.write(LoggerComponent("AComponentOfLongName", 0), level::error, "text");
        };
        std::jthread writers[] = {std::jthread(write), std::jthread(write), std::jthread(write),
                                  std::jthread(write)};
    }
    const std::regex line(
        R"(\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\.\d{3} pid=[0-9a-f]{4,} tid=[0-9a-f]{4,} AComponentOfLongName text\r\n)");
    EXPECT_EQ(std::regex_replace(registry.log(), line, "."), std::string(100, '.'));
}

TEST_F(Log, TheSwitchIsTrustedForFiveSeconds) {
    const DWORD start = GetTickCount();
    ASSERT_FALSE(Logger::shouldLog(ip1Transport, level::detail));
    const DWORD read = GetTickCount();
    registry.turnLogOn();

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
    const auto unbuildable = []() -> const char* { throw std::length_error(""); };
    LOG_ERROR(ip1Transport, unbuildable());
    LOG_SCOPE(broken, ip1Transport, unbuildable());

    LOG_SCOPE(outlivesShutdown, ip1Transport, "scope");
    Logger::destroyInstance();
    Localize::destroyInstance();
    EXPECT_EQ(logAtEveryLevel(), 0);
    EXPECT_EQ(registry.log(), "Ip1Transport    +scope\r\n");
}

} // namespace
} // namespace pyx::test
