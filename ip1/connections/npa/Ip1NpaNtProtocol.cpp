#include "ip1/connections/npa/Ip1NpaNtProtocol.h"

#include "export/common/system/Win32.h"
#include "ip1/connections/npa/Frames.h"
#include "ip1/connections/npa/RefinerVisitors.h"

namespace pyx {

Ip1NpaNtProtocol::Ip1NpaNtProtocol(std::uint16_t channel) : ChannelProtocol(channel) {
    response_.setProtocol(this);
}

template <class Send>
void Ip1NpaNtProtocol::receive(const Data& frame, Send sendAcknowledgement) {
    if (!NpaNtAssembler::isFrame(frame.bytes()))
        return;
    Data acknowledgement(frames::npaNtAcknowledgement(frame.bytes()));

    ScopedLock lock(receiveLock_);
    if (newRequest_.exchange(false))
        response_.discard();
    sendAcknowledgement(acknowledgement);
    response_.addPacket(frame);
}

void Ip1NpaNtProtocol::doAccept(Data& frame) {
    receive(frame, [this](Data& acknowledgement) { passDown(acknowledgement); });
}

void Ip1NpaNtProtocol::acceptThroughVisitor(Data& frame, const SocketAddress& sender) {
    receive(frame, [&](Data& acknowledgement) {
        Ip1RefinerDataVisitor visitor(acknowledgement, sender);
        walkDown(visitor);
    });
}

void Ip1NpaNtProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1NpaNtProtocol, *this,
                      "Ip1NpaNtProtocol::doAccept(Visitor&) ");
}

void Ip1NpaNtProtocol::doWrite(Data& data) {
    newRequest_ = true;
    passDownFramed(data, makeFrame(data, getChannelByte()));
}

Data Ip1NpaNtProtocol::makeFrame(const Data& payload, std::uint8_t channel) {
    return Data(frames::npaNtRequest(channel, GetTickCount(), payload.bytes()));
}

} // namespace pyx
