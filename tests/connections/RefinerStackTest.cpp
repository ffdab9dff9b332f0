#include "ip1/connections/npa/Ip1NpaNtProtocol.h"
#include "ip1/connections/npa/Ip1RefinerAdapter.h"
#include "ip1/connections/npa/Ip1RefinerMux.h"
#include "ip1/connections/npa/RefinerVisitors.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"
#include "tests/support/UdpPeer.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;

class RefinerStack : public ComponentTest {
protected:
    RefinerStack() {
        link({&host, &npaNt, &mux});
        for (Connectable* adapter : {&firstAdapter, &secondAdapter}) {
            adapter->setSide(Connectable::sideA, &mux);
            mux.addChild(adapter);
        }
    }

    void write(const char* text) {
        Data data(text);
        npaNt.doWrite(data);
    }

    std::uint32_t answeringPort() {
        Ip1GetUdpPortVisitor visitor;
        visitor.setLastVisited(&host);
        npaNt.doAccept(visitor);
        return visitor.getUdpPort();
    }

    UdpPeer first{computerAddress}, second{computerAddress};
    RecordingLayer host;
    Ip1NpaNtProtocol npaNt{41};
    Ip1RefinerMux mux;
    Ip1RefinerAdapter firstAdapter{first.getLocalEndpoint()}, secondAdapter{second.getLocalEndpoint()};
};

TEST_F(RefinerStack, AsksOnBothPortsAndAcknowledgesOnlyWhereTheDeviceAnswered) {
    ASSERT_EQ(npaNt.open(), 0u);
    write("query");
    EXPECT_THAT(first.hear(), EndsWith("query"));
    EXPECT_THAT(second.hear(), EndsWith("query"));
    EXPECT_EQ(answeringPort(), 0u);

    const std::string header = hex("01 02 11 22 33 44 00 00 00 00 00 00"), packet = hex("A5 00 02 80");
    UdpPeer stranger("127.0.0.1"), otherPort(computerAddress);
    stranger.say(second.asker, header + packet + "forged");
    second.say(second.asker, std::string(8193, 'x'));
    otherPort.say(second.asker, header + packet + "answer");
    EXPECT_THAT(host.received.await(1), ElementsAre(packet + "answer"));
    EXPECT_EQ(otherPort.hear(), hex("01 03 11 22 33 44"));
    EXPECT_EQ(answeringPort(), otherPort.getLocalPort());

    write("next");
    EXPECT_THAT(first.hear(), EndsWith("next"));
    EXPECT_THAT(otherPort.hear(), EndsWith("next"));
}

} // namespace
} // namespace pyx::test
