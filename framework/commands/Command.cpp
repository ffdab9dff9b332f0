#include "framework/commands/Command.h"

#include "framework/commands/NpaPacket.h"
#include "framework/variables/VariableAccess.h"

namespace pyx {

Command::Command(const std::string& variables)
    : Data(findByteArray(variables, vars::dataBytes).value_or(Bytes())) {}

bool NpaCommand::isResponse(const Data& packet) const {
    return NpaPacket(packet.bytes()).answers(NpaPacket(bytes()));
}

bool NpaCommand::isResponseExpected() const {
    return NpaPacket(bytes()).has(NpaPacket::responseExpected);
}

bool NpaCommand::isWellFormed() const {
    return NpaPacket(bytes()).isWellFormed();
}

bool NpaCommand::isComplete() const {
    return NpaPacket(bytes()).isComplete();
}

bool NpaCommand::isReply(const Data& packet) const {
    const NpaPacket received(packet.bytes());
    return received.isWellFormed() && received.has(NpaPacket::reply);
}

bool NpaCommand::isCommandF0OrFF() const {
    const std::uint8_t command = NpaPacket(bytes()).command().value_or(0);
    return command == 0xF0 || command == 0xFF;
}

bool NpaCommand::isKeepWaiting(const Data& packet) const {
    return NpaPacket(packet.bytes()).isKeepWaiting();
}

void NpaCommand::setResponseExpected(bool expected) {
    if (getLength() <= NpaPacket::flagsOffset || expected == isResponseExpected())
        return;
    Bytes changed(bytes().begin(), bytes().end());
    changed[NpaPacket::flagsOffset] ^= NpaPacket::responseExpected;
    replace(changed.data(), getLength());
}

} // namespace pyx
