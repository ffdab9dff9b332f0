// ZT__npa.dll: the interpreter of NPA, the language of our devices. It keeps no state between calls, so
// any number of threads, and of modules, can use it at once.

#include "framework/commands/CommandManager.h"
#include "framework/commands/NpaComponents.h"
#include "framework/commands/NpaPacket.h"

namespace pyx {
namespace {

/// Reads the adapter variables that a text's Component elements name.
class QueryAdapterVariablesCommand : public NpaCommand {
public:
    explicit QueryAdapterVariablesCommand(const std::string& variables = {})
        : NpaCommand(Data(makeAdapterVariableRequest(listNpaComponents(variables)))) {}

    Command* create(const std::string& variables) const override {
        return new QueryAdapterVariablesCommand(variables);
    }

    std::uint32_t parseResponse(const Data& packet) override {
        const AdapterVariableReply reply = parseAdapterVariableReply(packet.bytes());
        setResponse(reply.understood ? makeNpaAnswer(reply.variables) : "");
        return reply.understood ? status::success : status::notHandled;
    }
};

/// The front of a received stream. The network may split a packet anywhere, even in its header, so the
/// start byte alone makes the stream ours.
class ReceivedCommand : public NpaCommand {
public:
    using NpaCommand::NpaCommand;
    bool isWellFormed() const override { return NpaPacket(bytes()).at(0) == NpaPacket::startByte; }
};

class NpaCommandManager : public CommandManager {
public:
    NpaCommandManager() {
        file(raw_, rawData);
        file(query_, queryAdapterVariables);
    }

    using CommandManager::getCommand;
    Command* getCommand(const Data& packet) override { return new ReceivedCommand(packet); }
    /// The prototypes are members.
    void deleteCommands() override {}

private:
    void file(Command& prototype, const char* name) {
        prototype.setName(name);
        CommandManager::addCommand(&prototype);
    }

    NpaCommand raw_;
    QueryAdapterVariablesCommand query_;
};

class NpaPacketManager final : public PacketManager {
public:
    std::uint32_t getPacket(const Data& received, Data& packet, std::uint32_t& count) override {
        const auto size = sizeOfNextNpaPacket(received.bytes());
        if (!size)
            return status::notFound;
        packet = Data(received.bytes().first(*size));
        count = packet.getLength();
        return status::success;
    }

    std::uint32_t packetDelivered(const Data&) override { return status::success; }
};

NpaCommandManager commandManager;
NpaPacketManager packetManager;

} // namespace
} // namespace pyx

extern "C" {

std::int32_t InterpreterInitialize() {
    return 0;
}

std::int32_t InterpreterUninitialize() {
    return 0;
}

pyx::CommandManager* GetCommandManager() {
    return &pyx::commandManager;
}

pyx::PacketManager* GetPacketManager() {
    return &pyx::packetManager;
}
}
