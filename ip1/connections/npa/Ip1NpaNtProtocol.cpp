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
    takeInRequest();
    sendAcknowledgement(acknowledgement);
    if (response_.addPacket(frame)) {
        Ip1HeldBackVisitor visitor;
        walkUp(visitor);
    }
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

void Ip1NpaNtProtocol::takeInRequest() {
    if (newRequest_.exchange(false))
        response_.request(requestAt_);
}

// A receiver holds the lock while it hands a frame up, for as long as the host keeps it: so this waits for
// it, but not for good, since the host may itself be waiting for the thread on which this runs. What is
// held back stays, for the next time.
std::uint32_t Ip1NpaNtProtocol::offerHeldBack(bool waitEnds, std::uint32_t patience) {
    constexpr std::uint32_t soon = 1;
    for (const DWORD start = GetTickCount(); !receiveLock_.tryEnter(); Sleep(soon)) {
        if (GetTickCount() - start >= patience)
            return soon;
    }
    const struct Leave {
        CriticalSection& lock;
        ~Leave() { lock.leave(); }
    } leave{receiveLock_};

    takeInRequest();
    return response_.offerHeldBack(waitEnds);
}

void Ip1NpaNtProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1NpaNtProtocol, *this,
                      "Ip1NpaNtProtocol::doAccept(Visitor&) ");
}

// The receivers learn of the request when they next take their lock, which this never does.
void Ip1NpaNtProtocol::doWrite(Data& data) {
    Data frame = makeFrame(data, getChannelByte());
    requestAt_ = GetTickCount();
    newRequest_ = true;
    passDownFramed(data, std::move(frame));
}

// Whatever is held back answers nothing once the stack is closed.
std::uint32_t Ip1NpaNtProtocol::doClose() {
    requestAt_ = GetTickCount();
    newRequest_ = true;
    return ChannelProtocol::doClose();
}

Data Ip1NpaNtProtocol::makeFrame(const Data& payload, std::uint8_t channel) {
    return Data(frames::npaNtRequest(channel, GetTickCount(), payload.bytes()));
}

} // namespace pyx
