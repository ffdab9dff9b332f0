// A host of the module that loads and unloads it as told on its command line, one step after another, and
// writes a line to its standard output for each step that is done:
//
//   zt__unloading_host module=PATH STEP...
//       load       LoadLibrary of PATH            init    TransportInitialize
//       lookup     one discovery of an entered address, which asks the handle table for one handle
//       uninit     TransportUninitialize          free    FreeLibrary
//       signal=E   sets the named event E         wait=E  waits for it, 30 s at most
//       sleep=MS
//
// Each line names the step and the milliseconds that it took; a look-up adds the handle it gave, "none"
// when no record came. A fault ends the process with the fault's code, after a line that names it, so that
// whoever started this host sees a hang as a host that does not end and a fault as its exit code.

#include "export/common/system/Owned.h"

#include <Ip1Transport.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace pyx;

constexpr DWORD longestWait = 30'000;

void report(const char* format, auto... values) {
    std::printf(format, values...);
    std::printf("\n");
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& problem) {
    report("failed %s (error %lu)", problem.c_str(), GetLastError());
    std::exit(EXIT_FAILURE);
}

LONG WINAPI reportFault(EXCEPTION_POINTERS* fault) {
    const auto* record = fault->ExceptionRecord;
    report("fault %08lx at %p", record->ExceptionCode, record->ExceptionAddress);
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

/// The registry of the test that started this host: the module's settings and its handle table.
void useTheTestsRegistry() {
    const char* path = std::getenv("IP1_TEST_REGISTRY");
    if (!path || !*path)
        return;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
        fail(std::string("no registry at ") + path);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, root);
}

struct Records : Observer {
    using Observer::update;
    void update(const std::string& record) override {
        std::lock_guard lock(mutex);
        texts.push_back(record);
    }

    std::mutex mutex;
    std::vector<std::string> texts;
};

class Host {
public:
    explicit Host(std::string module) : module_(std::move(module)) {}

    void run(const std::string& step) {
        const DWORD began = GetTickCount();
        std::string detail;
        if (step == "load") {
            library_ = LoadLibraryA(module_.c_str());
            if (!library_)
                fail("LoadLibrary");
        } else if (step == "init") {
            detail = " result=" +
                     std::to_string(exported<decltype(&TransportInitialize)>("TransportInitialize")());
        } else if (step == "uninit") {
            exported<decltype(&TransportUninitialize)>("TransportUninitialize")();
        } else if (step == "free") {
            if (!FreeLibrary(library_))
                fail("FreeLibrary");
            library_ = nullptr;
            detail = GetModuleHandleA(module_.c_str()) ? " loaded" : " unloaded";
        } else if (step == "lookup") {
            detail = " handle=" + lookUp();
        } else if (step.starts_with("signal=")) {
            if (!SetEvent(event(step.substr(7)).get()))
                fail(step);
        } else if (step.starts_with("wait=")) {
            if (WaitForSingleObject(event(step.substr(5)).get(), longestWait) != WAIT_OBJECT_0)
                fail(step);
        } else if (step.starts_with("sleep=")) {
            Sleep(std::stoul(step.substr(6)));
        } else {
            fail("unknown step " + step);
        }
        report("%s %lu%s", step.c_str(), GetTickCount() - began, detail.c_str());
    }

private:
    template <class Function>
    Function exported(const char* name) const {
        const Function function = findExport<Function>(library_, name);
        if (!function)
            fail(std::string("no export ") + name + ", or no module");
        return function;
    }

    static OwnedHandle event(const std::string& name) {
        OwnedHandle opened(OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str()));
        if (!opened)
            fail("no event " + name);
        return opened;
    }

    /// One entered address, a new one each time, so that every look-up also adds to the table.
    std::string lookUp() {
        Discoverer* discoverer = exported<decltype(&TransportGetDiscoverer)>("TransportGetDiscoverer")();
        Records records;
        discoverer->attach(&records);
        ++lookups_;
        discoverer->doDiscover("<DiscoveryMethod>unverifiedDiscoverer</DiscoveryMethod><UnverifiedAddress>"
                               "192.0.2." +
                               std::to_string(lookups_) + "</UnverifiedAddress><PortType>Lpt1</PortType>");
        discoverer->detach(&records);
        std::smatch handle;
        for (const std::string& record : records.texts)
            if (std::regex_search(record, handle, std::regex("<Handle>([0-9]+)</Handle>")))
                return handle[1];
        return "none";
    }

    std::string module_;
    HMODULE library_ = nullptr;
    int lookups_ = 0;
};

} // namespace

int main(int count, char** arguments) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportFault);
    useTheTestsRegistry();

    const std::string first = count > 1 ? arguments[1] : "";
    if (!first.starts_with("module="))
        fail("usage: module=PATH STEP...");
    Host host(first.substr(7));
    for (int at = 2; at < count; ++at)
        host.run(arguments[at]);
    report("done");
    return EXIT_SUCCESS;
}
