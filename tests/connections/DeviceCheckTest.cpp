/*
 * Checks how a failed print write is explained by asking the HCP library which printer ports are
 * listed. The first tests call HcpLibrary directly; the others send one job through an
 * Ip1NonBlockingWriter and read the outcome from the status of the Data, which the device layer
 * sets first and the writer may then replace. HcpStandIn supplies the records and keeps the calls
 * in order, so it has to be alive while the code under test runs.
 */
#include "framework/layers/Abortable.h"
#include "ip1/connections/core/HcpLibrary.h"
#include "ip1/connections/core/HcpRecords.h"
#include "ip1/connections/print/Ip1NonBlockingWriter.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/HcpStandIn.h"
#include "tests/support/Module.h"

#include <future>

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using HcpBinding = ComponentTest;

TEST_F(HcpBinding, UsersAtTheSameTimeShareOneInitialisation) {
    HcpStandIn hcp({"one", "two"});
    {
        // Both objects live at once, yet one Initialize and one Uninitialize are expected. The
        // block ends before the check, because the last user's destructor makes the Uninitialize
        // call.
        const HcpLibrary first, second;
        EXPECT_THAT(second.find("where", "which").records, ElementsAre("one", "two"));
    }
    EXPECT_THAT(hcp.calls.all(), ElementsAre("Initialize", "Discover where", "Enumerate which",
                                             "Enumerate which", "Uninitialize"));
}

TEST_F(HcpBinding, ReadsNothingBeyondTheReplyOrTheBuffer) {
    HcpStandIn hcp({"one", "two"});
    const HcpLibrary library;
    hcp.claimedSize = 0x7FFFFFFF;
    EXPECT_THAT(library.find("").records, ElementsAre("one", "two"));
    // Seven bytes hold "one", its zero and "two" without its zero. A record counts only once its
    // terminator lies within the claimed size, so "two" is dropped.
    hcp.claimedSize = 7;
    EXPECT_THAT(library.find("").records, ElementsAre("one"));
    hcp.claimedSize = 0;
    EXPECT_THAT(library.find("").records, IsEmpty());

    hcp.claimedSize = 0x7FFFFFFF;
    // A failed enumeration still hands back the records that were read, next to its status. A
    // failed discovery, below, gives a status and no records.
    hcp.enumerateResult = ERROR_INSUFFICIENT_BUFFER;
    EXPECT_THAT(library.find(""), testing::FieldsAre(ERROR_INSUFFICIENT_BUFFER, ElementsAre("one", "two")));
    hcp.discoverResult = ERROR_BUSY;
    EXPECT_THAT(library.find(""), testing::FieldsAre(ERROR_BUSY, IsEmpty()));

    // The leading zero and the doubled one make no empty records, and "c" is dropped for want of a
    // closing zero.
    EXPECT_THAT(splitHcpRecords(hex("00 61 00 00 62 00 63")), ElementsAre("a", "b"));
}

class DeviceCheck : public ComponentTest {
protected:
    /// The status of a first write to which side B answers with `status`.
    static std::uint32_t write(const std::string& transportString, std::uint32_t status = WSAENOBUFS) {
        RecordingLayer device;
        device.onWrite = [status](Data& data) { data.setStatus(status); };
        Ip1NonBlockingWriter writer(transportString);
        link({&writer, &device});
        writer.open();
        Data data("job");
        writer.doWrite(data);
        return data.getStatus();
    }

    static std::string port(const char* number, const char* deviceId) {
        return elements({{"ADAPTERPORT", number}, {"1284STRID", deviceId}});
    }

    // PortNumber counts from zero and ADAPTERPORT from one, so "1" here is matched by the records
    // with ADAPTERPORT "2".
    const std::string secondPort = elements({{"Address", "printer1.test"}, {"PortNumber", "1"}});
};

TEST_F(DeviceCheck, BlamesThePrinterOnlyIfItsOwnPortIsListedAsEmpty) {
    // A record for port 2 means an empty port if its 1284STRID is exactly "Unknown" or is absent;
    // "unknown" in lower case does not count. If port 2 is also listed with a real device, or is
    // not listed at all, the write keeps its own WSAENOBUFS.
    const std::pair<std::vector<std::string>, std::uint32_t> cases[] = {
        {{port("1", "MDL:A"), port("2", "Unknown")}, ERROR_DEVICE_NOT_CONNECTED},
        {{elements({{"ADAPTERPORT", "2"}})}, ERROR_DEVICE_NOT_CONNECTED},
        {{port("1", "Unknown"), port("2", "MDL:A"), port("2", "Unknown")}, WSAENOBUFS},
        {{port("2", "unknown")}, WSAENOBUFS},
        {{port("3", "Unknown")}, WSAENOBUFS},
        {{}, WSAENOBUFS},
    };
    for (const auto& [records, status] : cases) {
        const HcpStandIn hcp(records);
        EXPECT_EQ(write(secondPort), status) << testing::PrintToString(records);
    }
}

TEST_F(DeviceCheck, AsksOnlyAfterAFailureAndOnlyWithAnAddress) {
    const HcpStandIn hcp({port("1", "Unknown")});
    EXPECT_EQ(write(secondPort, 0), 0u);
    EXPECT_THAT(hcp.calls.all(), IsEmpty());

    // Without an address there is nothing to look up: the one Discover in the list below comes
    // only after the first Uninitialize calls, so it belongs to the second write.
    EXPECT_EQ(write(""), WSAENOBUFS);
    write(secondPort);
    EXPECT_THAT(
        hcp.calls.all(),
        ElementsAre(
            "Initialize", "Initialize", "Uninitialize", "Uninitialize", "Initialize", "Initialize",
            "Discover <RemoteSubnets>198.51.100.201:255.255.255.0;</RemoteSubnets><UNICAST>1</UNICAST>",
            "Enumerate ", "Enumerate ", "Uninitialize", "Uninitialize"));
}

TEST_F(DeviceCheck, IsNotMadeForAWriteRefusedForAnotherCallersJobOrCutOffByTheHostsOwnClose) {
    const HcpStandIn hcp({port("2", "Unknown")});
    {
        RecordingLayer device;
        Ip1NonBlockingWriter writer(secondPort);
        link({&writer, &device});
        writer.addReference();
        writer.addReference();
        ASSERT_EQ(writer.open(), 0u);
        // The job is begun on another thread and so belongs to another caller. Waiting for the
        // result makes sure that it is under way before this thread tries to write.
        ASSERT_EQ(std::async(std::launch::async, [&] { return writer.beginJob(); }).get(), 0u);

        Data data("job");
        writer.doWrite(data);
        EXPECT_EQ(data.getStatus(), ERROR_BUSY);
        EXPECT_THAT(device.written.all(), IsEmpty());
    }
    {
        struct StuckDevice : RecordingLayer, Abortable {
            StuckDevice() {
                onWrite = [this](Data& data) {
                    aborted.wait(INFINITE);
                    // The device's own status differs from the one expected below, which shows
                    // that the writer reports the abort and not what the device said about it.
                    data.setStatus(ERROR_INVALID_HANDLE);
                };
            }
            void abortWrites() override { aborted.set(); }
            // Manual reset keeps the event set, so an abort that comes before the wait is not
            // lost.
            Event aborted{Event::manualReset};
        } device;
        Ip1NonBlockingWriter writer(secondPort);
        link({&writer, &device});
        ASSERT_EQ(writer.open(), 0u);
        auto stuck = std::async(std::launch::async, [&] {
            Data data("job");
            writer.doWrite(data);
            return data.getStatus();
        });
        // The close must find the write inside the device; if it came earlier, there would be
        // nothing to cut off.
        device.written.await(1);
        EXPECT_EQ(writer.close(), ERROR_OPERATION_ABORTED);
        EXPECT_EQ(stuck.get(), ERROR_OPERATION_ABORTED);
    }
    EXPECT_THAT(hcp.calls.all(), IsEmpty());
}

TEST_F(DeviceCheck, KeepsTheFailureWhenTheLibraryIsMissingOrWillNotStart) {
    EXPECT_EQ(write(secondPort), WSAENOBUFS);

    HcpStandIn hcp({port("2", "Unknown")});
    hcp.initializeResult = ERROR_BUSY;
    EXPECT_EQ(write(secondPort), WSAENOBUFS);
    // An Initialize that failed is not paired with an Uninitialize, and no lookup follows it.
    EXPECT_THAT(hcp.calls.all(), ElementsAre("Initialize"));
}

} // namespace
} // namespace pyx::test
