#pragma once

#include "export/common/log/LoggerComponent.h"
#include "export/common/system/Security.h"
#include "export/common/threads/CriticalSection.h"
#include "export/common/threads/KernelObjects.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pyx {

/// Appends lines to one log file that all processes share. The file is opened for each line, so it
/// can be deleted or renamed at any time.
class BasicLogger {
public:
    /// How long a switch is trusted before it is read again, in milliseconds.
    static constexpr std::uint32_t switchLifetime = 5000;
    /// How long a line waits for the writers of other threads and processes, in milliseconds. A line
    /// that waits longer is lost: whoever holds the file so long has hung. For ten times as long the lines
    /// after it wait only briefly, and are lost too if that is not enough, unless one has the file.
    static constexpr std::uint32_t fileLockTimeout = 1000;
    /// As long as a writer that is well keeps the file for a line, at most. Once a wait for the file has
    /// run out, each line waits only that long for a while, so that a thread that logs as it receives does
    /// not fall behind.
    static constexpr std::uint32_t lineHold = 5;

    /// The process's logger, which a caller may keep beyond shutdown. Throws if there is none.
    static std::shared_ptr<BasicLogger> getInstance();
    /// The process's logger if it would write such a line. With logging off this takes no lock.
    static std::shared_ptr<BasicLogger> findIfEnabled(const LoggerComponent& component,
                                                      std::uint32_t level) noexcept;

    /// A name without a folder lies at the root of the Windows drive.
    BasicLogger(const std::string& fileName, std::uint32_t nameWidth);
    virtual ~BasicLogger() = default;

    /// These two do not test the level.
    virtual void write(const LoggerComponent& component, std::uint32_t level, const std::string& text);
    virtual void writeLine(const LoggerComponent& component, std::uint32_t level,
                           std::string_view characters);
    virtual void deleteLogFile();
    /// Here there are only defaults, and the log is on while its file exists.
    virtual void readSetting(const std::string& name, std::uint32_t& value, std::uint32_t fallback);
    virtual void onNewLogFile() {}
    virtual std::string getLinePrefix(const LoggerComponent&, std::uint32_t /*level*/) { return {}; }
    virtual std::string getLineSuffix(const LoggerComponent&, std::uint32_t /*level*/) { return {}; }

    bool isEnabled(const LoggerComponent& component, std::uint32_t level);
    std::uint32_t setNameWidth(std::uint32_t width);
    /// Moves the calling thread's lines in or out.
    void indent(int steps);

protected:
    /// Makes a logger the process's, unless there is one.
    static void registerInstance(std::shared_ptr<BasicLogger> logger);
    static void unregisterInstance();
    static std::shared_ptr<BasicLogger> findInstance();

private:
    struct Switch {
        std::uint32_t value;
        DWORD readAt;
    };

    Switch cachedSetting(const std::string& name, std::uint32_t fallback);
    std::string makeHeader(const LoggerComponent& component);
    OwnedHandle openFile(DWORD access, DWORD disposition);

    std::optional<Mutex> fileLock_; // without it nothing is logged
    std::string path_;
    std::atomic<std::uint32_t> nameWidth_;
    SecurityEveryone security_{false};

    CriticalSection lock_;
    std::map<DWORD, int> depthByThread_;     // guarded by lock_
    std::map<std::string, Switch> switches_; // guarded by lock_
};

} // namespace pyx
