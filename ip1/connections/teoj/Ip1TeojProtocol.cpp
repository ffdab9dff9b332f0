#include "ip1/connections/teoj/Ip1TeojProtocol.h"

#include "ip1/connections/teoj/TeojDatagram.h"
#include "ip1/connections/teoj/TeojVisitors.h"

namespace pyx {

void Ip1TeojProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1TeojProtocol, *this,
                      "Ip1TeojProtocol::doAccept(Visitor&) ");
}

void Ip1TeojProtocol::notifyJobEnd(const Data& datagram, const SocketAddress& sender,
                                   const std::string& localAddress) {
    const auto decoded = TeojDatagram::decode(datagram.bytes());
    if (!decoded)
        return;
    Data echo(decoded->answer());
    Ip1TeojDataReceivedVisitor visitor(echo, sender);
    visitor.setText(localAddress);
    visitor.setData(&echo);
    walkDown(visitor);
}

void Ip1TeojProtocol::notifyTeojInfo(const Data& datagram) {
    const auto decoded = TeojDatagram::decode(datagram.bytes());
    if (!decoded)
        return;
    Data payload(ByteWriter().u16LittleEndian(decoded->jobId).take());
    Ip1TeojVisitor visitor;
    visitor.setData(&payload);
    walkUp(visitor);
}

} // namespace pyx
