// Another process of the suite, beside the module under test: it takes the lock of the device handle table
// or that of the log, as every process that shares them does, and then behaves as told on its command line.
// It is written from what the suite's processes agree on, not from the module's code, and shares none of it.
//
//   zt__neighbour lock=table|log [after=EVENT] [held=EVENT] [until=EVENT] [ms=N] [end=release|die]
//       once the event `after` is set, if one is named, takes the lock once and keeps it until the event
//       `until` is set, or for `ms` milliseconds, or, with neither, for good (hung) until it is killed;
//       then lets go of it, or ends without letting go (die)
//   zt__neighbour lock=table|log busy=COUNT [after=EVENT] [held=EVENT] [until=EVENT] [shortest=150]
//   [longest=220]
//       a well process that is busy: up to COUNT times back to back it waits for the lock without a limit,
//       lists the handle table (or appends a line to the log) and keeps the lock for a time drawn between
//       `shortest` and `longest` milliseconds; it stops early once `until` is set
//
// `held` is set once the lock is taken for the first time. Exit codes: 0 done, 1 a bad command line or a
// failed call, 2 a busy neighbour that ran out of holds before `until` was set, 3 died holding the lock.

#include "export/common/system/Owned.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace {

using namespace pyx;

constexpr DWORD hungAtMost = 10 * 60 * 1000; // so that a test that crashed leaves no neighbour for long
constexpr int exitFailed = 1;
constexpr int exitOutOfHolds = 2;
constexpr int exitDied = 3;

[[noreturn]] void fail(const std::string& problem) {
    std::fprintf(stderr, "neighbour: %s (error %lu)\n", problem.c_str(), GetLastError());
    std::exit(exitFailed);
}

/// Gives every user full access, as the suite's shared objects do.
class EveryoneMayUse {
public:
    EveryoneMayUse() {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
            fail("no SID for everyone");
        everyone_.reset(everyone);
        if (!InitializeAcl(&acl_.header, sizeof acl_, ACL_REVISION) ||
            !AddAccessAllowedAce(&acl_.header, ACL_REVISION, GENERIC_ALL, everyone) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, &acl_.header, FALSE))
            fail("no security descriptor");
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    OwnedSid everyone_;
    union {
        ACL header;
        std::uint8_t bytes[256];
    } acl_;
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

std::map<std::string, std::string> parse(int count, char** arguments) {
    std::map<std::string, std::string> options;
    for (int at = 1; at < count; ++at) {
        const std::string argument = arguments[at];
        const auto equals = argument.find('=');
        if (equals == std::string::npos)
            fail("expected name=value, not " + argument);
        options[argument.substr(0, equals)] = argument.substr(equals + 1);
    }
    return options;
}

DWORD number(const std::map<std::string, std::string>& options, const std::string& name, DWORD otherwise) {
    const auto found = options.find(name);
    return found == options.end() ? otherwise : std::stoul(found->second);
}

OwnedHandle openEvent(const std::map<std::string, std::string>& options, const std::string& name) {
    const auto found = options.find(name);
    if (found == options.end())
        return nullptr;
    OwnedHandle event(OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, found->second.c_str()));
    if (!event)
        fail("no event " + found->second);
    return event;
}

bool isSet(const OwnedHandle& event) {
    return event && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

/// Waits without a limit, as a process that is well does. A lock whose holder died is ours all the same.
void take(HANDLE lock) {
    const DWORD result = WaitForSingleObject(lock, INFINITE);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED)
        fail("the lock was not taken");
}

/// The registry of the test that started this process, when it has one of its own.
void useTheTestsRegistry() {
    const char* path = std::getenv("IP1_TEST_REGISTRY");
    if (!path || !*path)
        return;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
        fail(std::string("no registry at ") + path);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, root);
}

/// What a process does with the table in hand: reads every entry.
void listTable() {
    OwnedKey table;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\PyxLaser\\Pyx\\Shared\\IP1", 0, KEY_QUERY_VALUE,
                      Out(table)) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0; index < 65'536; ++index) {
        char name[512];
        DWORD nameSize = sizeof name;
        DWORD handle = 0;
        DWORD size = sizeof handle;
        const LSTATUS result = RegEnumValueA(table.get(), index, name, &nameSize, nullptr, nullptr,
                                             reinterpret_cast<BYTE*>(&handle), &size);
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
            return;
    }
}

/// What a process does with the log in hand: appends one whole line.
void appendLine(unsigned hold) {
    char folder[MAX_PATH];
    const DWORD length = ExpandEnvironmentStringsA("%ALLUSERSPROFILE%", folder, sizeof folder);
    if (length == 0 || length > sizeof folder)
        return;
    const OwnedHandle file = ownFile(CreateFileA((std::string(folder) + "\\zt__.log").c_str(),
                                                 FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char line[128];
    const int size = std::snprintf(line, sizeof line,
                                   "%04u/%02u/%02u-%02u:%02u:%02u.%03u Neighbour       pid %lu hold %u\r\n",
                                   now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                   now.wMilliseconds, GetCurrentProcessId(), hold);
    DWORD written = 0;
    WriteFile(file.get(), line, static_cast<DWORD>(size), &written, nullptr);
}

int beBusy(HANDLE lock, bool isTable, const std::map<std::string, std::string>& options,
           const OwnedHandle& held, const OwnedHandle& until) {
    const DWORD holds = number(options, "busy", 0);
    std::uniform_int_distribution<DWORD> drawn(number(options, "shortest", 150),
                                               number(options, "longest", 220));
    std::mt19937 random(GetCurrentProcessId() ^ GetTickCount());
    for (DWORD hold = 0; hold < holds; ++hold) {
        if (isSet(until))
            return 0;
        take(lock);
        const DWORD taken = GetTickCount();
        const DWORD keep = drawn(random);
        if (isTable)
            listTable();
        else
            appendLine(hold);
        if (hold == 0 && held)
            SetEvent(held.get());
        const DWORD spent = GetTickCount() - taken;
        if (spent < keep)
            Sleep(keep - spent);
        ReleaseMutex(lock);
    }
    return isSet(until) ? 0 : exitOutOfHolds;
}

int holdOnce(HANDLE lock, const std::map<std::string, std::string>& options, const OwnedHandle& held,
             const OwnedHandle& until) {
    take(lock);
    if (held)
        SetEvent(held.get());
    const DWORD keep = number(options, "ms", hungAtMost);
    if (until)
        WaitForSingleObject(until.get(), keep);
    else
        Sleep(keep);
    if (options.contains("end") && options.at("end") == "die")
        ExitProcess(exitDied); // still the owner: the lock is abandoned
    ReleaseMutex(lock);
    return 0;
}

} // namespace

int main(int count, char** arguments) {
    const auto options = parse(count, arguments);
    const std::string which = options.contains("lock") ? options.at("lock") : "";
    if (which != "table" && which != "log")
        fail("lock=table or lock=log");
    const bool isTable = which == "table";
    if (isTable)
        useTheTestsRegistry();

    // The log's lock is named after the log file, the table's after the table.
    EveryoneMayUse everyone;
    const OwnedHandle lock(
        CreateMutexA(everyone.attributes(), FALSE, isTable ? "MV__IP1HANDLES" : "MVLOG_zt__.log"));
    if (!lock)
        fail("no lock");
    const OwnedHandle held = openEvent(options, "held");
    const OwnedHandle until = openEvent(options, "until");
    if (const OwnedHandle after = openEvent(options, "after"))
        WaitForSingleObject(after.get(), hungAtMost);

    return options.contains("busy") ? beBusy(lock.get(), isTable, options, held, until)
                                    : holdOnce(lock.get(), options, held, until);
}
