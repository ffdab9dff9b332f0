#pragma once

#include "export/common/settings/RegistryWatch.h"
#include "export/common/system/BasicDll.h"
#include "export/common/threads/Singleton.h"
#include "framework/commands/CommandManager.h"

#include <optional>
#include <vector>

namespace pyx {

class InterpreterDllHandler : public DllHandler {
public:
    void initialize(const Dll& library) override;
    void uninitialize(const Dll& library) override;
};

/// The way to the interpreter libraries, each of which knows one device language. They are listed in the
/// settings, loaded on demand, and stay loaded until the process ends. One that fails counts as absent.
///
/// The managers handed out are never null, and not the caller's.
class InterpreterManager : public Singleton<InterpreterManager> {
public:
    InterpreterManager();

    /// That of the text's Interpreter; if it names none, the first that makes a well-formed command of it.
    CommandManager* getCommandManager(const std::string& variables);
    /// That of the first interpreter to recognise the bytes.
    PacketManager* getPacketManager(const Data& received);
    const Dll* loadInterpreter(const std::string& name);

    /// The text's command, from the manager that serves it.
    OwnedCommand makeCommand(const std::string& variables) {
        return ownCommand(*getCommandManager(variables), variables);
    }

    /// For shutdown, which leaves the libraries but must leave no handle.
    static void stopWatchingSettings();

private:
    /// A name in the settings, and the file of its library.
    struct Listed {
        std::string name;
        std::string file;
    };

    std::vector<const Dll*> loadListedInterpreters();
    /// Under lock_.
    void readListIfChanged();

    CriticalSection lock_;
    std::map<std::string, BasicDll<InterpreterDllHandler>> loaded_; // guarded by lock_
    std::vector<Listed> listed_;                                    // guarded by lock_; in registry order
    std::optional<RegistryWatch> listWatch_;                        // guarded by lock_

    NullCommandManager nullCommandManager_;
    NullPacketManager nullPacketManager_;
};

} // namespace pyx
