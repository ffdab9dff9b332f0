#include "ip1/connections/npa/RefinerVisitors.h"

#include "ip1/connections/npa/Ip1NpaNtProtocol.h"
#include "ip1/connections/npa/Ip1RefinerAdapter.h"
#include "ip1/connections/npa/Ip1RefinerMux.h"

namespace pyx {

void Ip1RefinerDataVisitor::doAtIp1NpaNtProtocol(Connectable& layer, Connectable*) {
    static_cast<Ip1NpaNtProtocol&>(layer).acceptThroughVisitor(datagram_, peer_);
}

void Ip1RefinerDataVisitor::doAtIp1RefinerMux(Connectable& layer, Connectable* from) {
    static_cast<Ip1RefinerMux&>(layer).setUdpPort(peer_.getPort());
    doAtMux(layer, from);
}

void Ip1RefinerDataVisitor::doAtIp1RefinerAdapter(Connectable& layer, Connectable*) {
    if (static_cast<Ip1RefinerAdapter&>(layer).getAddress() == peer_)
        layer.doWrite(datagram_);
}

void Ip1GetUdpPortVisitor::doAtIp1RefinerMux(Connectable& layer, Connectable*) {
    udpPort_ = static_cast<Ip1RefinerMux&>(layer).getUdpPort();
}

} // namespace pyx
