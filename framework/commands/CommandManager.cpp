#include "framework/commands/CommandManager.h"

#include "export/common/text/Maps.h"
#include "framework/variables/VariableAccess.h"

namespace pyx {

Command* CommandManager::getCommand(const std::string& variables) {
    auto name = findString(variables, vars::commandName);
    if (!name && findByteArray(variables, vars::dataBytes))
        name = rawData;

    Command* prototype = nullptr;
    return name && lookupMapValue(prototypes_, *name, prototype) ? prototype->create(variables)
                                                                 : new NullCommand;
}

void CommandManager::deleteCommands() {
    for (const auto& [name, prototype] : std::exchange(prototypes_, {}))
        delete prototype;
}

std::uint32_t NullPacketManager::getPacket(const Data& received, Data& packet, std::uint32_t& count) {
    packet = Data(received.bytes());
    count = packet.getLength();
    return status::success;
}

} // namespace pyx
