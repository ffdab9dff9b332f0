#include "framework/protocols/TraceProtocol.h"

#include "export/common/text/Elements.h"
#include "framework/protocols/TraceFormat.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

#include <fstream>

namespace pyx::test {
namespace {

std::string scanRecord(const std::string& payload) {
    return hex("1B 73 64") + static_cast<char>(payload.size()) + hex("00 010203") + payload;
}

class Tracing : public ComponentTest {
protected:
    ~Tracing() override {
        for (const char* ending : {".prn", ".raw"})
            std::filesystem::remove_all(path(ending));
    }

    void build(bool print, bool scan) {
        registry.set(localKey + "Settings", "TracePrintData", print);
        registry.set(localKey + "Settings", "TraceScanData", scan);
        link({&host, &trace.emplace(makeElement("Portname", "windows\\" + unique)), &device});
    }

    void write(const char* bytes) {
        Data data(bytes);
        trace->doWrite(data);
    }

    std::filesystem::path path(const char* ending) const { return "c:\\windows_" + unique + ending; }
    std::optional<std::string> file(const char* ending) const {
        std::ifstream stream(path(ending), std::ios::binary);
        return stream ? std::optional(std::string(std::istreambuf_iterator(stream), {})) : std::nullopt;
    }

    const std::string unique = std::to_string(GetCurrentProcessId());
    RecordingLayer host;
    RecordingLayer device;
    std::optional<TraceProtocol> trace;
};

TEST_F(Tracing, MakesNoFileUnlessAsked) {
    build(false, false);
    write("job");
    device.deliver(scanRecord("scan"));
    EXPECT_FALSE(file(".prn") || file(".raw"));
}

TEST_F(Tracing, CopiesWhatSideBTook) {
    build(true, false);
    write("whole,");
    device.onWrite = [](Data& data) {
        data.consume(4, false);
        data.setBytesWritten(4);
    };
    write("partly");
    device.deliver(scanRecord("scan"));
    EXPECT_EQ(file(".prn"), "whole,part");
}

TEST_F(Tracing, CopiesWholeScanRecordsIntoTheSameFileAsThePrintData) {
    build(true, true);
    host.onReceive = [](Data& data) { data.clear(); };
    const std::string records =
        scanRecord("one,") + scanRecord("") + scanRecord("two,") + scanRecord("cut").substr(0, 10);
    device.deliver(records);
    device.deliver("plain" + scanRecord("hidden"));
    write("job");
    EXPECT_EQ(file(".raw"), "one,two,job");
    EXPECT_EQ(host.received.all().at(0), records);
}

TEST_F(Tracing, AFileThatCannotBeOpenedEndsTheTraceButNotTheTraffic) {
    std::filesystem::create_directory(path(".prn"));
    build(true, false);
    write("job");
    EXPECT_FALSE(trace->isPrintTraceOn());
    EXPECT_THAT(device.written.all(), testing::ElementsAre("job"));
}

TEST(TraceFileName, NeverNamesAnotherFolderOrADevice) {
    const std::pair<const char*, const char*> cases[] = {{"IP_198.51.100.9", "IP_198.51.100.9"},
                                                         {"..\\a/b", ".._a_b"},
                                                         {"x:<>\"|?*\n", "x________"},
                                                         {"lpt1", "_lpt1"},
                                                         {"NUL .x", "_NUL .x"},
                                                         {"COM10", "COM10"}};
    for (const auto& [portName, fileName] : cases)
        EXPECT_EQ(toFileName(portName), fileName);
}

} // namespace
} // namespace pyx::test
