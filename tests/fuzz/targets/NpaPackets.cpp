/*
 * Checks how NPA packets are cut from a stream, matched to a command and made. Two byte strings
 * from the input serve as request and received data. The request is used again as the payload of a
 * made packet, with the received bytes behind it.
 */
#include "framework/commands/Command.h"
#include "framework/commands/NpaPacket.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

/// However little of a packet has come, it is either awaited or cut where it would be cut later.
void checkCutting(ByteView stream, std::size_t arrived) {
    const auto size = sizeOfNextNpaPacket(stream);
    assert(!size || (*size > 0 && *size <= stream.size()));
    // An empty optional compares less than any number, so an unknown size stays unknown. A size of
    // 6 with 4 bytes arrived gives none, and with 6 arrived gives 6.
    if (NpaPacket(stream).at(0) == NpaPacket::startByte)
        assert(sizeOfNextNpaPacket(stream.first(arrived)) == (size <= arrived ? size : std::nullopt));
}

void checkExchange(const Bytes& request, const Bytes& received) {
    NpaCommand command{Data(request)};
    const Data packet(received);
    if (command.isComplete() || command.isKeepWaiting(command))
        assert(sizeOfNextNpaPacket(request) == request.size());
    if (command.isReply(packet))
        assert(NpaPacket(received).isWellFormed());
    const bool answered = command.isResponse(packet);
    if (answered)
        assert(command.isWellFormed() && NpaData(packet).getCommand() == NpaData(command).getCommand());

    // Whether a response is expected must not sway what counts as one. The flag is put back before
    // the command is compared with its request.
    const bool expected = command.isResponseExpected();
    command.setResponseExpected(!expected);
    assert(command.isResponse(packet) == answered);
    command.setResponseExpected(expected);
    assert(command.isEqual(Data(request)));
}

} // namespace

void check(Input& input) {
    const Bytes request = input.bytes();
    const Bytes received = input.bytes();
    checkCutting(received, input.below(received.size() + 1));
    checkExchange(request, received);

    const Bytes made = NpaPacket::make(input.number<std::uint8_t>(), input.number<std::uint8_t>(), request);
    // Arbitrary bytes behind a made packet must not shift its end.
    assert(sizeOfNextNpaPacket(ByteWriter().bytes(made).bytes(received).take()) == made.size());
    assert(NpaPacket(made).answers(NpaPacket(made)));
}

} // namespace pyx::fuzz
