/*
 * Compares the header that is sent for a print job, byte by byte, with the layout its settings
 * call for. The task takes the job's settings and the listener's address and port, builds the
 * header and writes it through the protocol layer, and the recording device below keeps it. The
 * tests cover the choice between the layouts, the cutting of names that are too long, and a name
 * that contains a zero byte.
 */
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/Module.h"

namespace pyx::test {
namespace {

const std::string endOfJob = elements({{"TrueEndOfJob", "1"}, {"SpoolerJobId", "74565"}}); // 0x12345
const std::string overIpv6 = elements({{"ProtocolFamily", "IPv6"}});

class JobHeader : public ComponentTest {
protected:
    JobHeader() { link({&layer, &device}); }

    std::string headerOf(const std::string& job, const std::string& listenerAddress = "192.168.1.5") {
        EXPECT_EQ(ZhkTcpJobHeaderTask::doExecute(layer, job, {listenerAddress, 5000}), 0u);
        // The device keeps the headers of all calls, so the newest one is the last.
        return device.written.all().back();
    }

    Ip19400JobHeaderProtocol layer{""};
    RecordingLayer device;
};

TEST_F(JobHeader, HasTheLayoutThatTheJobAsksFor) {
    const std::string job = elements({{"HostName", "pc"},
                                      {"JobName", "doc"},
                                      {"UserName", "bob"},
                                      {"QueueName", "q1"},
                                      {"QueueNumber", "11f"},
                                      {"NpaSupported", "1"}});
    const std::string body = hex("1F 00 11 00  7063 00 646F63 00 626F62 00 7131 00  FFFFFFFF FFFF 00");
    // The first field counts the bytes that follow the first four. The body has 25, or 0x19; this
    // layout adds 7 fixed bytes, a 4-byte address and a 2-byte port, which makes 38, or 0x26.
    const std::string v4 = hex("0026 0009") + body + hex("01 2345 00000000");
    const std::string v6 = hex("0058 000C") + body + std::string(17, '\0') + hex("10") +
                           std::string(18, '\xFF') + hex("00 01 2345 00000000 10");
    // The listener's port 5000 in network byte order.
    const std::string port = hex("1388");

    // IPv6 matters only together with TrueEndOfJob "1", and "ipv6" in lower case leaves the IPv4
    // layout. An address of the wrong family becomes FFFFFFFF in the IPv4 layout and 16 zero bytes
    // in the IPv6 one, and the scope "%1" is dropped. Address and UdpPort settings inside the job
    // do not replace the listener's.
    const struct {
        std::string job, listener, header;
    } cases[] = {
        {"", "", hex("000F 0008 00 00 01 00 00 00 00 00 FFFFFFFF FFFF 00")},
        {job, "192.168.1.5", hex("0019 0008") + body},
        {job + overIpv6 + elements({{"TrueEndOfJob", "0"}}), "::1", hex("0019 0008") + body},
        {job + endOfJob, "192.168.1.5", v4 + hex("C0A80105") + port},
        {job + endOfJob + elements({{"ProtocolFamily", "ipv6"}}), "10.0.0.1", v4 + hex("0A000001") + port},
        {job + endOfJob + elements({{"Address", "6.6.6.6"}, {"UdpPort", "6"}}), "10.0.0.1",
         v4 + hex("0A000001") + port},
        {job + endOfJob, "2001:db8::1", v4 + hex("FFFFFFFF") + port},
        {job + endOfJob + overIpv6, "fe80::102%1", v6 + hex("FE80 000000000000 000000000000 0102") + port},
        {job + endOfJob + overIpv6, "192.168.1.5", v6 + std::string(16, '\0') + port},
    };
    for (const auto& [text, listener, header] : cases)
        EXPECT_EQ(headerOf(text, listener), header) << text << " to " << listener;
}

TEST_F(JobHeader, CutsTheLongestNamesSoThatItsLengthIsTrue) {
    // Longer than the 65535 that the two-byte length field can express.
    const std::string huge(70'000, 'x');
    const std::string job = elements({{"HostName", huge}, {"JobName", huge}, {"UserName", "bob"}});
    for (const std::string& layout : {std::string(), endOfJob, endOfJob + overIpv6}) {
        const std::string header = headerOf(job + layout);
        EXPECT_EQ(header.size(), 4u + 0xFFFF);
        EXPECT_EQ(header.substr(0, 2), hex("FFFF"));
        // Both long names are still there in part, each with its terminator, and "bob" below is
        // not cut. The zeros after "bob" end that name and the empty queue name.
        EXPECT_NE(header.find("x" + hex("00") + "x"), std::string::npos);
        EXPECT_NE(header.find("x" + hex("00") + "bob" + hex("00 00 FF")), std::string::npos);
    }
}

// Names are told apart only by their closing zeros, so "root" would otherwise be read as the name
// after "doc".
TEST_F(JobHeader, LetsNoNameSpillIntoTheNextField) {
    EXPECT_EQ(headerOf(elements({{"JobName", "doc" + hex("00") + "root"}})),
              headerOf(elements({{"JobName", "doc"}})));
}

} // namespace
} // namespace pyx::test
