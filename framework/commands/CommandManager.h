#pragma once

#include "framework/commands/Command.h"

#include <map>
#include <memory>

// Interpreter libraries are compiled against these classes: the virtual operations keep their order.

namespace pyx {

/// Makes commands from variables texts, by the prototypes filed with it. A command is never null, and
/// goes back to the manager it came from: it may lie on another library's heap.
class CommandManager {
public:
    /// The prototype that serves a text with Data but no CommandName.
    static constexpr char rawData[] = "rawData";

    virtual ~CommandManager() = default;

    /// The first prototype of a name stands; a later one stays the caller's.
    virtual void addCommand(Command* prototype) { prototypes_.try_emplace(prototype->getName(), prototype); }
    virtual Command* getCommand(const Data& /*packet*/) { return new NullCommand; }
    virtual Command* getCommand(const std::string& variables);
    virtual std::uint32_t doNotSupported() { return status::notHandled; }
    virtual void releaseCommand(Command* command) { delete command; }
    /// The destructor does not do this.
    virtual void deleteCommands();

private:
    std::map<std::string, Command*> prototypes_;
};

class NullCommandManager : public CommandManager {
public:
    using CommandManager::getCommand;
    Command* getCommand(const std::string&) override { return new NullCommand; }
};

struct CommandReleaser {
    CommandManager* manager = nullptr;
    void operator()(Command* command) const { manager->releaseCommand(command); }
};

/// A command that goes back to its manager with its owner.
using OwnedCommand = std::unique_ptr<Command, CommandReleaser>;

/// `source` is a variables text or a received Data.
template <class Source>
OwnedCommand ownCommand(CommandManager& manager, const Source& source) {
    return {manager.getCommand(source), {&manager}};
}

/// Cuts a stream of received bytes into packets. Nobody deletes one through this interface.
class PacketManager {
public:
    /// 0 if a whole packet stands at the front: it is then in `packet`, and took `count` bytes.
    virtual std::uint32_t getPacket(const Data& received, Data& packet, std::uint32_t& count) = 0;
    virtual std::uint32_t packetDelivered(const Data& packet) = 0;

protected:
    ~PacketManager() = default;
};

/// Takes all there is for one packet.
class NullPacketManager final : public PacketManager {
public:
    std::uint32_t getPacket(const Data& received, Data& packet, std::uint32_t& count) override;
    std::uint32_t packetDelivered(const Data&) override { return status::notHandled; }
};

} // namespace pyx
