#include "framework/protocols/NpaWrapProtocol.h"

#include "framework/commands/NpaPacket.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr std::uint8_t wrapCommand = 0x00;
/// In an answer to print data, this bit asks for the packet again.
constexpr auto rejectedFlag = NpaPacket::reply;
/// One is all it takes; a device that floods us gains no memory by it.
constexpr std::size_t mostAnswersKept = 16;

} // namespace

void NpaWrapProtocol::doAccept(Data& data) {
    if (data.isEmpty())
        return;
    const NpaPacket packet(data.bytes());
    if (packet.command() != wrapCommand || packet.has(NpaPacket::control))
        return passUp(data);

    ScopedLock lock(answersLock_);
    if (keepingAnswers_ && answers_.size() < mostAnswersKept) {
        answers_.push_back(data);
        replyEvent_.set();
    }
    data.consume(data.getLength(), false);
}

std::uint32_t NpaWrapProtocol::doOpen() {
    if (aborted_.exchange(false))
        abortEvent_.reset();
    return openSideB();
}

void NpaWrapProtocol::abortWrites() {
    aborted_ = true;
    abortEvent_.set();
}

void NpaWrapProtocol::doWrite(Data& data) {
    if (!npaOn_)
        return passDown(data);

    Data packet; // one buffer for all the packets
    while (!data.isEmpty()) {
        std::uint32_t headerSize = 0;
        std::uint32_t trailerSize = 0;
        makePacket(packet, data, headerSize, trailerSize);
        if (packet.isEmpty())
            return data.setStatus(ERROR_INTERNAL_ERROR);
        const std::uint32_t payloadEnd = packet.getLength() - trailerSize;

        const bool wantsReply = NpaPacket(packet.bytes()).has(NpaPacket::responseExpected);
        const bool succeeded = wantsReply ? sendUntilAccepted(packet) : send(packet);

        const std::uint32_t through =
            std::clamp(packet.getBytesWritten(), headerSize, payloadEnd) - headerSize;
        data.setBytesWritten(data.getBytesWritten() + through);
        data.consume(through, false);
        if (!succeeded || through == 0) {
            const bool lost = aborted_ || isConnectionGone(packet.getStatus());
            data.setStatus(lost ? ERROR_PRINT_CANCELLED : ERROR_TIMEOUT);
            return onGiveUp();
        }
        data.setStatus(ERROR_SUCCESS);
    }
}

void NpaWrapProtocol::makePacket(Data& packet, const Data& data, std::uint32_t& headerSize,
                                 std::uint32_t& trailerSize) {
    packet.clear();
    headerSize = trailerSize = 0;
    const std::size_t largest = std::min<std::size_t>(maxPacketSize_, NpaPacket::largestSize);
    if (data.isEmpty() || largest <= NpaPacket::headerSize)
        return;

    const auto payloadSize = std::min<std::uint32_t>(data.getLength(), largest - NpaPacket::headerSize);
    const auto header =
        NpaPacket::makeHeader(waitForReply_ ? NpaPacket::responseExpected : 0, wrapCommand, payloadSize);
    headerSize = header.size();
    packet.append(header.data(), headerSize);
    packet.append(data.getBytes(), payloadSize);
}

bool NpaWrapProtocol::send(Data& packet) {
    packet.setBytesWritten(0);
    if (aborted_)
        return false;
    sendPacket(packet);
    if (packet.getStatus() == ERROR_SUCCESS)
        return true;
    abortEvent_.wait(waits_.afterFailure);
    return false;
}

bool NpaWrapProtocol::sendUntilAccepted(Data& packet) {
    Reply reply = Reply::missing;
    std::uint32_t attempts = 0;
    do {
        if (reply != Reply::unrelated) {
            keepAnswers(true);
            if (!send(packet)) {
                keepAnswers(false);
                return false;
            }
        }
        reply = awaitReply(packet);
        if (reply == Reply::rejected)
            abortEvent_.wait(waits_.afterRejection);
    } while (reply != Reply::accepted && ++attempts < replyAttempts_ && !aborted_);
    keepAnswers(false);

    // What the device never accepted stays with the caller, or the job would go on with a hole in it.
    if (reply != Reply::accepted)
        packet.setBytesWritten(0);
    return reply == Reply::accepted;
}

NpaWrapProtocol::Reply NpaWrapProtocol::awaitReply(const Data& packet) {
    waitForEither(replyEvent_, abortEvent_, waits_.reply);

    ScopedLock lock(answersLock_);
    if (answers_.empty())
        return Reply::missing;
    replyEvent_.reset();
    for (const Data& answer : std::exchange(answers_, {})) {
        if (isReplyFor(answer, packet))
            return NpaPacket(answer.bytes()).has(rejectedFlag) ? Reply::rejected : Reply::accepted;
    }
    return Reply::unrelated;
}

/// Either way, those that have come so far are forgotten: they are not about what is sent next.
void NpaWrapProtocol::keepAnswers(bool keep) {
    ScopedLock lock(answersLock_);
    keepingAnswers_ = keep;
    if (!answers_.empty()) {
        answers_.clear();
        replyEvent_.reset();
    }
}

} // namespace pyx
