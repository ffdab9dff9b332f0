#include "ip1/connections/npa/Ip1NpaNtProtocol.h"

#include "export/common/system/Win32.h"
#include "ip1/connections/npa/Frames.h"
#include "ip1/connections/npa/RefinerVisitors.h"

#include <algorithm>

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

// A receiver holds the lock while it hands a frame up, for as long as the host keeps it: so this waits for
// it, but not for good, since the host may itself be waiting for the thread on which this runs.
void Ip1NpaNtProtocol::handUpHeldBack(std::uint32_t patience) {
    for (const DWORD start = GetTickCount(); !receiveLock_.tryEnter(); Sleep(1)) {
        if (GetTickCount() - start >= patience)
            return;
    }
    const struct Leave {
        CriticalSection& lock;
        ~Leave() { lock.leave(); }
    } leave{receiveLock_};

    if (newRequest_.exchange(false))
        response_.discard();
    response_.handUpHeldBack();
}

void Ip1NpaNtProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1NpaNtProtocol, *this,
                      "Ip1NpaNtProtocol::doAccept(Visitor&) ");
}

void Ip1NpaNtProtocol::doWrite(Data& data) {
    newRequest_ = true;
    passDownFramed(data, makeFrame(data, getChannelByte()));
}

std::uint32_t Ip1NpaNtProtocol::nextTickCount() {
    ScopedLock lock(tickLock_);
    std::uint32_t tick = GetTickCount();
    while (std::ranges::find(lastTicks_, tick) != std::end(lastTicks_))
        ++tick;
    std::shift_right(lastTicks_.begin(), lastTicks_.end(), 1);
    lastTicks_[0] = tick;
    return tick;
}

Data Ip1NpaNtProtocol::makeFrame(const Data& payload, std::uint8_t channel) {
    return Data(frames::npaNtRequest(channel, nextTickCount(), payload.bytes()));
}

} // namespace pyx
