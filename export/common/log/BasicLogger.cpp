#include "export/common/log/BasicLogger.h"

#include "export/common/errors/Exception.h"
#include "export/common/text/Text.h"

namespace pyx {
namespace {

constexpr char startLog[] = "startLog";

CriticalSection instanceLock;
std::shared_ptr<BasicLogger> instance; // guarded by instanceLock

/// When "startLog" was last read as 0, if it was. It stands outside the logger so that the test on
/// every hot path needs neither a lock nor a logger that outlives it.
constexpr std::int64_t notKnownOff = -1;
std::atomic<std::int64_t> switchedOffAt = notKnownOff;

bool isFresh(DWORD readAt) {
    return GetTickCount() - readAt < BasicLogger::switchLifetime;
}

std::string padded(std::uint32_t number, std::size_t width, int radix = 10) {
    const std::string digits = toString(number, radix);
    return std::string(width - std::min(width, digits.size()), '0') + digits;
}

std::string clockTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return padded(now.wYear, 4) + '/' + padded(now.wMonth, 2) + '/' + padded(now.wDay, 2) + '-' +
           padded(now.wHour, 2) + ':' + padded(now.wMinute, 2) + ':' + padded(now.wSecond, 2) + '.' +
           padded(now.wMilliseconds, 3);
}

std::string windowsDriveRoot() {
    char folder[MAX_PATH + 1];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    return length >= 3 && length <= MAX_PATH ? std::string(folder, 3) : "c:\\";
}

} // namespace

void BasicLogger::registerInstance(std::shared_ptr<BasicLogger> logger) {
    ScopedLock lock(instanceLock);
    if (!instance)
        instance = std::move(logger);
}

void BasicLogger::unregisterInstance() {
    ScopedLock lock(instanceLock);
    instance.reset();
    switchedOffAt = notKnownOff;
}

std::shared_ptr<BasicLogger> BasicLogger::findInstance() {
    ScopedLock lock(instanceLock);
    return instance;
}

std::shared_ptr<BasicLogger> BasicLogger::getInstance() {
    auto logger = findInstance();
    if (!logger)
        throw Win32Exception("BasicLogger::getInstance()", ERROR_INVALID_FUNCTION, "", 0);
    return logger;
}

std::shared_ptr<BasicLogger> BasicLogger::findIfEnabled(const LoggerComponent& component,
                                                        std::uint32_t level) noexcept {
    const std::int64_t offAt = switchedOffAt;
    if (!(level & level::error) && offAt != notKnownOff && isFresh(static_cast<DWORD>(offAt)))
        return nullptr;

    std::shared_ptr<BasicLogger> enabled;
    codeOf([&] {
        ScopedLock lock(instanceLock);
        if (!instance)
            return;
        if (instance->isEnabled(component, level))
            enabled = instance;
        else if (const Switch on = instance->cachedSetting(startLog, 0); on.value == 0)
            switchedOffAt = on.readAt;
    });
    return enabled;
}

BasicLogger::BasicLogger(const std::string& fileName, std::uint32_t nameWidth) : nameWidth_(nameWidth) {
    const auto folderEnd = fileName.rfind('\\');
    path_ = folderEnd == std::string::npos ? windowsDriveRoot() + fileName : fileName;
    codeOf([&] { fileLock_.emplace(false, "MVLOG_" + fileName.substr(folderEnd + 1), true); });
}

bool BasicLogger::isEnabled(const LoggerComponent& component, std::uint32_t level) {
    if (!fileLock_)
        return false;
    if (level & level::error)
        return true;
    if (cachedSetting(startLog, 0).value == 0)
        return false;
    const auto maskOf = [this](const LoggerComponent& of) {
        return cachedSetting(of.getName(), of.getMask()).value;
    };
    return ((maskOf(allComponents) | maskOf(component)) & level) != 0;
}

BasicLogger::Switch BasicLogger::cachedSetting(const std::string& name, std::uint32_t fallback) {
    ScopedLock lock(lock_);
    if (const auto cached = switches_.find(name); cached != switches_.end() && isFresh(cached->second.readAt))
        return cached->second;
    Switch read{fallback, GetTickCount()};
    readSetting(name, read.value, fallback);
    return switches_[name] = read;
}

void BasicLogger::readSetting(const std::string& name, std::uint32_t& value, std::uint32_t fallback) {
    if (name == startLog)
        value = openFile(GENERIC_READ, OPEN_EXISTING) ? level::all : 0;
    else
        value = fallback;
}

std::uint32_t BasicLogger::setNameWidth(std::uint32_t width) {
    if (width == 0)
        return ERROR_INVALID_PARAMETER;
    nameWidth_ = width;
    return ERROR_SUCCESS;
}

void BasicLogger::indent(int steps) {
    ScopedLock lock(lock_);
    if ((depthByThread_[GetCurrentThreadId()] += steps) <= 0)
        depthByThread_.erase(GetCurrentThreadId());
}

std::string BasicLogger::makeHeader(const LoggerComponent& component) {
    std::string header;
    if (cachedSetting("Clocktime_In_Header", 1).value != 0)
        header += clockTime() + ' ';
    if (cachedSetting("Proc_Id_In_Header", 0).value != 0)
        header += "pid=" + padded(GetCurrentProcessId(), 4, 16) + ' ';
    if (cachedSetting("Thread_Id_In_Header", 0).value != 0)
        header += "tid=" + padded(GetCurrentThreadId(), 4, 16) + ' ';

    std::string name = component.getName();
    name.resize(std::max<std::size_t>(name.size(), nameWidth_), ' ');
    header += name + ' ';

    ScopedLock lock(lock_);
    if (const auto depth = depthByThread_.find(GetCurrentThreadId()); depth != depthByThread_.end())
        header.append(depth->second, ' ');
    return header;
}

OwnedHandle BasicLogger::openFile(DWORD access, DWORD disposition) {
    return ownFile(CreateFileA(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               security_.getSecurityAttributes(), disposition, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
}

void BasicLogger::write(const LoggerComponent& component, std::uint32_t level, const std::string& text) {
    writeLine(component, level, text);
}

void BasicLogger::writeLine(const LoggerComponent& component, std::uint32_t level,
                            std::string_view characters) {
    if (!fileLock_)
        return;
    // Taken before the clock is read, so that times never run backwards.
    const InterProcessLock lock(*fileLock_, fileLockTimeout, lineHold);
    if (!lock.isHeld())
        return;
    std::string line = getLinePrefix(component, level) + makeHeader(component);
    line.append(characters).append(getLineSuffix(component, level)).append("\r\n");

    OwnedHandle file = openFile(GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (!file) {
        onNewLogFile();
        file = openFile(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    }
    DWORD written = 0;
    if (file && SetFilePointerEx(file.get(), {}, nullptr, FILE_END))
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void BasicLogger::deleteLogFile() {
    if (!fileLock_)
        return;
    const InterProcessLock lock(*fileLock_, fileLockTimeout);
    if (lock.isHeld())
        DeleteFileA(path_.c_str());
}

} // namespace pyx
