#include "tests/system/LifetimeTest.h"

#include "ip1/connections/core/Names.h"

#include <algorithm>
#include <future>
#include <set>

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

/// The headers of a built library.
class Image {
public:
    explicit Image(const char* name) : library_(LoadLibraryW((Module::folder() / name).c_str())) {
        if (!library_)
            throw std::runtime_error(std::string("cannot load ") + name);
    }

    const IMAGE_NT_HEADERS64& headers() const {
        return *at<IMAGE_NT_HEADERS64>(at<IMAGE_DOS_HEADER>(0)->e_lfanew);
    }

    /// One that has only a number is the empty text.
    std::vector<std::string> exports() const {
        const auto* table = directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT);
        std::vector<std::string> found(table->NumberOfFunctions);
        for (DWORD index = 0; index < table->NumberOfNames; ++index)
            found.at(index) = at<char>(at<DWORD>(table->AddressOfNames)[index]);
        return found;
    }

    std::vector<std::string> imports() const {
        std::vector<std::string> found;
        for (const auto* library = importTable(); library->Name; ++library)
            found.emplace_back(CharLowerA(std::string(at<char>(library->Name)).data()));
        return found;
    }

    /// Until the library is unloaded, its calls of an imported function go to another.
    template <class Function>
    void redirect(Function from, Function to) const {
        for (const auto* library = importTable(); library->Name; ++library) {
            for (Function* slot = at<Function>(library->FirstThunk); *slot; ++slot) {
                DWORD protection = 0;
                if (*slot == from && VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
                    *slot = to;
            }
        }
    }

private:
    template <class T>
    T* at(std::size_t offset) const {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(library_.get()) + offset);
    }
    template <class T>
    const T* directory(int entry) const {
        return at<T>(headers().OptionalHeader.DataDirectory[entry].VirtualAddress);
    }
    const IMAGE_IMPORT_DESCRIPTOR* importTable() const {
        return directory<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT);
    }

    OwnedLibrary library_;
};

TEST(Libraries, AreFor64BitWindowsAndHaveExactlyTheirExportsAndNoNetworkImports) {
    const Image transport("ZT__ip1.dll"), interpreter("ZT__npa.dll");
    EXPECT_THAT(transport.exports(),
                UnorderedElementsAre("TransportInitialize", "TransportUninitialize", "TransportGetName",
                                     "TransportGetInfo", "TransportInstall", "TransportUninstall",
                                     "TransportGetConnectionManager", "TransportGetVisitorManager",
                                     "TransportGetDiscoverer"));
    EXPECT_THAT(interpreter.exports(),
                UnorderedElementsAre("InterpreterInitialize", "InterpreterUninitialize", "GetCommandManager",
                                     "GetPacketManager"));
    for (const Image* image : {&transport, &interpreter}) {
        EXPECT_EQ(image->headers().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
        EXPECT_EQ(image->headers().OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
        EXPECT_THAT(image->imports(), testing::Contains("kernel32.dll"));
        EXPECT_THAT(image->imports(), testing::IsSubsetOf({"kernel32.dll", "msvcrt.dll", "advapi32.dll",
                                                           "crypt32.dll", "ole32.dll", "oleaut32.dll"}));
    }
}

TEST(Footprint, ShowsEveryKindOfLeak) {
    const SimulatedDevice startsWinsock;
    std::promise<void> end;
    const Footprint before;

    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    const DWORD tls = TlsAlloc(), fls = FlsAlloc(nullptr);
    const std::string small(1000, 'x'), large(2'000'000, 'x');
    const Footprint after;
    const auto thread = std::async(std::launch::async, [&] { end.get_future().wait(); });

    EXPECT_EQ(Footprint().threads, before.threads + 1);
    EXPECT_EQ(after.handles, before.handles + 1);
    EXPECT_EQ(after.tlsIndexes, before.tlsIndexes + 2);
    EXPECT_GE(after.heapBytes - before.heapBytes, std::ssize(small) + std::ssize(large));
    end.set_value();
    closesocket(socket);
    TlsFree(tls);
    FlsFree(fls);
}

/// The module is loaded, but not initialised.
class Lifetime : public SystemTest {
protected:
    void SetUp() override {}

    FakeFirewall firewall;
    const std::string anyDevice = elements({{"Address", "198.51.100.9"}, {"Handle", "1"}});
};

TEST_F(Lifetime, AnyCallIsSafeAfterAnyOtherAndShutdownFreesWhatTheyMade) {
    registry.turnLogOn();
    bool running = false;
    const std::function<void()> calls[] = {
        [&] {
            EXPECT_EQ(module.initialize(), 0u);
            running = true;
        },
        [&] {
            EXPECT_EQ(module.uninitialize(), 0u);
            running = false;
        },
        [&] {
            char text[100];
            EXPECT_EQ(module.getName(text, sizeof text, nullptr), 0u);
            EXPECT_EQ(module.getInfo(text, sizeof text, nullptr), 0u);
            EXPECT_EQ(module.install(), 0u);
            EXPECT_EQ(module.uninstall(), 0u);
        },
        [&] {
            Connection connection(module, "bidi", anyDevice);
            EXPECT_EQ(connection.open(), running ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
        },
        [&] {
            Visitor* visitor = module.visitors()->doGetVisitor("endJob");
            EXPECT_EQ(visitor->getStatus(), running ? ERROR_SUCCESS : ERROR_INVALID_FUNCTION);
            module.visitors()->releaseVisitor(visitor);
        },
        [&] {
            Discoverer& discoverer = *module.discoverer();
            const CollectingObserver observer(discoverer);
            std::string defaults;
            EXPECT_EQ(discoverer.doCancelDiscovery(nullptr), 0u);
            EXPECT_EQ(discoverer.doGetDiscoveryDefaults(defaults), 0u);
            EXPECT_EQ(discoverer.doDiscoverSpecific(""), 0u);
            EXPECT_EQ(discoverer.doDiscover(elements({{"DiscoveryMethod", "unverifiedDiscoverer"},
                                                      {"UnverifiedAddress", "198.51.100.9"},
                                                      {"PortType", "Internal"}})),
                      0u);
            EXPECT_EQ(observer.records.all().size(), running ? 1u : 0u);
        },
    };
    const auto& [initialize, uninitialize] = std::tie(calls[0], calls[1]);

    // The system makes some things on their first use, and keeps them.
    for (const auto& call : {initialize, calls[3], calls[5], uninitialize})
        call();
    const Footprint before;
    for (const auto& first : calls) {
        for (const auto& second : calls) {
            first();
            second();
            uninitialize();
        }
    }
    expectNoGrowth(before, Footprint(), 1024);
}

TEST_F(Lifetime, WhatWasHandedOutBeforeStartUpWorksAfterIt) {
    const auto objects = [&] {
        return std::tuple(module.connections(), module.visitors(), module.discoverer());
    };
    const auto early = objects();
    ASSERT_EQ(module.initialize(), 0u);
    ASSERT_EQ(module.initialize(), 0u);
    EXPECT_EQ(objects(), early);
}

TEST_F(Lifetime, ThreadsMayStartAndStopTheModuleAtOnce) {
    registry.turnLogOn();
    const auto startAndStop = [&] {
        for (int round = 0; round < 10; ++round) {
            EXPECT_EQ(module.initialize(), 0u);
            EXPECT_EQ(module.uninstall(), 0u);
            EXPECT_EQ(module.uninitialize(), 0u);
        }
    };
    std::future<void> threads[4];
    for (auto& thread : threads)
        thread = std::async(std::launch::async, startAndStop);
}

TEST_F(Lifetime, EveryFactoryAndVisitorIsBackAfterARestart) {
    ASSERT_EQ(module.initialize(), 0u);
    restart();

    using namespace names;
    for (const char* name : {npaWrapPrint, npaBidi, npaNtBidi, configurationConnection,
                             npaNtRefinerConnection, discovery9200Connection, slpDiscoveryConnection,
                             teojAlertConnection, tcpScanBidi, tcpScanData, httpScanPost})
        EXPECT_EQ(Connection(module, name, anyDevice).top.getName(), name);

    std::set<std::string> classes;
    for (const char* name : std::initializer_list<const char*>{
             namePrintJobVisitor, jobHeaderVisitor, bidiDataVisitor, getNpaModeVisitor,
             setMaxPacketSizeVisitor, setPortNameVisitor, setTeojVisitor, setNonNpaPrinterVisitor,
             getIpInfoVisitor, setIpInfoVisitor, getTcpConnectedStatus, verifyConnection, endJob,
             httpPostVisitor, "unknown"}) {
        Visitor* visitor = module.visitors()->doGetVisitor(name);
        EXPECT_TRUE(classes.insert(typeid(*visitor).name()).second) << name;
        module.visitors()->releaseVisitor(visitor);
    }
}

TEST_F(Lifetime, WithoutTheSuitesKeyItRunsOnDefaultsAndCreatesNothing) {
    const std::string vendorKey = "Software\\PyxLaser";
    registry.remove(vendorKey);
    const SimulatedDevice printer;
    ASSERT_EQ(module.initialize(), 0u);
    {
        Connection print(module, "print", recordOf(printer));
        ASSERT_EQ(print.open(), 0u);
        EXPECT_EQ(print.walk("jobHeaderVisitor", announcedJob("report", 1)), 0u);
        EXPECT_EQ(print.write("a page"), 0u);
        EXPECT_EQ(print.close(), 0u);
        EXPECT_EQ(printer.await("job").text("data"), "a page");

        Connection bidi(module, "bidi", recordOf(printer));
        ASSERT_EQ(bidi.open(), 0u);
        EXPECT_EQ(bidi.walk("bidiDataVisitor", statusQuery), 0u);
        EXPECT_THAT(bidi.host.received.await(1), ElementsAre(testing::EndsWith("ready")));
    }
    module.uninstall();
    module.uninitialize();
    EXPECT_FALSE(registry.has(vendorKey));
    EXPECT_THAT(registry.log(), IsEmpty());
}

TEST_F(Lifetime, TheInstalledKeysLetQueriesWaitForTheirAnswer) {
    registry.remove(suiteKey);
    registry.import(programFolder() / "ZT__ip1.reg");
    EXPECT_TRUE(registry.has(sharedKey));
    registry.set(localKey + "Settings", "BidiTimeout", 50);
    const SimulatedDevice silent({{"silent", true}});
    ASSERT_EQ(module.initialize(), 0u);

    Connection bidi(module, "bidi", recordOf(silent));
    ASSERT_EQ(bidi.open(), 0u);
    EXPECT_EQ(bidi.walk("bidiDataVisitor", statusQuery), ERROR_TIMEOUT) << "no interpreter was found";
}

TEST_F(Lifetime, AWinsockThatWillNotStartGives10000AndALaterTryMaySucceed) {
    using Find = decltype(&GetProcAddress);
    const Find real = findExport<Find>(GetModuleHandleA("kernel32"), "GetProcAddress");
    const Find failing = [](HMODULE library, const char* name) {
        const FARPROC notReady = []() -> INT_PTR { return WSASYSNOTREADY; };
        return name == std::string_view("WSAStartup") ? notReady : GetProcAddress(library, name);
    };
    const Image image("ZT__ip1.dll");
    ASSERT_EQ(module.initialize(), 0u); // for what the system keeps from its first use
    module.uninitialize();
    const Footprint before;

    image.redirect(real, failing);
    EXPECT_EQ(module.initialize(), 10000u);
    module.uninitialize();
    EXPECT_EQ(Footprint().handles, before.handles);
    EXPECT_EQ(module.initialize(), 10000u);

    image.redirect(failing, real);
    EXPECT_EQ(module.initialize(), 0u);
    EXPECT_EQ(Connection(module, "bidi", anyDevice).open(), 0u);
}

TEST_F(Lifetime, AHostMayExitInTheMiddleOfEverything) {
    const auto exitWhileBusy = [&] {
        registry.turnLogOn();
        module.initialize();
        const SimulatedDevice device({{"stallAfter", 1000}, {"discoveryCopies", 0}});
        Connection print(module, "print", recordOf(device)), bidi(module, "bidi", recordOf(device)),
            scan(module, "scanData", recordOf(device)), post(module, "scanHttpPost", recordOf(device));
        for (Connection* connection : {&print, &bidi, &post})
            connection->open();
        post.walk("httpPostVisitor", "scan");
        print.walk("jobHeaderVisitor", announcedJob("report", 1));
        print.write("first");
        print.write(std::string(16 << 20, 'x'));
        device.run("connect", {{"port", listenForScans(scan)}});
        device.start("scan", {{"blocks", 1000}});
        const auto discovery = std::async(
            std::launch::async, [&] { return module.discoverer()->doDiscoverSpecific(recordOf(device)); });
        device.await("query");
        device.await("stalled");
        scan.host.received.await(1);
        std::exit(HasFailure() ? EXIT_FAILURE : 42);
    };
    EXPECT_EXIT(exitWhileBusy(), testing::ExitedWithCode(42), "");
}

} // namespace
} // namespace pyx::test
