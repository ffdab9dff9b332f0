#include "framework/commands/InterpreterManager.h"

#include "export/common/settings/Settings.h"
#include "framework/variables/VariableAccess.h"

namespace pyx {
namespace {

/// Null if the library lacks the export.
template <class Manager>
Manager* managerOf(const Dll& library, const char* entryPoint) {
    Manager* manager = nullptr;
    codeOf([&] { manager = library.getProcAddress<Manager* (*)()>(entryPoint)(); });
    return manager;
}

CommandManager* commandManagerOf(const Dll& library) {
    return managerOf<CommandManager>(library, "GetCommandManager");
}

template <class Source>
bool recognises(CommandManager* manager, const Source& source) {
    return manager && ownCommand(*manager, source)->isWellFormed();
}

} // namespace

void InterpreterDllHandler::initialize(const Dll& library) {
    if (library.getProcAddress<std::int32_t (*)()>("InterpreterInitialize")() != 0)
        THROW_LAST_ERROR("Unable to initialize DLL=" + library.getName());
}

void InterpreterDllHandler::uninitialize(const Dll& library) {
    library.getProcAddress<std::int32_t (*)()>("InterpreterUninitialize")();
}

InterpreterManager::InterpreterManager() {
    loadListedInterpreters();
}

CommandManager* InterpreterManager::getCommandManager(const std::string& variables) {
    if (const auto name = findString(variables, vars::interpreter)) {
        const Dll* library = loadInterpreter(*name);
        CommandManager* manager = library ? commandManagerOf(*library) : nullptr;
        return manager ? manager : &nullCommandManager_;
    }
    for (const Dll* library : loadListedInterpreters()) {
        if (CommandManager* manager = commandManagerOf(*library); recognises(manager, variables))
            return manager;
    }
    return &nullCommandManager_;
}

PacketManager* InterpreterManager::getPacketManager(const Data& received) {
    for (const Dll* library : loadListedInterpreters()) {
        if (!recognises(commandManagerOf(*library), received))
            continue;
        if (auto* manager = managerOf<PacketManager>(*library, "GetPacketManager"))
            return manager;
    }
    return &nullPacketManager_;
}

const Dll* InterpreterManager::loadInterpreter(const std::string& name) {
    ScopedLock lock(lock_);
    if (const auto entry = loaded_.find(name); entry != loaded_.end())
        return &entry->second;

    const Dll* library = nullptr;
    codeOf([&] {
        if (std::string file; Settings().getString(sections::interpreters, name, file, Scope::local))
            library = &loaded_.try_emplace(name, file).first->second;
    });
    return library;
}

// This lies on the path of every query and every received packet, so the list is read only when it has
// changed.
std::vector<const Dll*> InterpreterManager::loadListedInterpreters() {
    ScopedLock lock(lock_);
    if (!listWatch_ || listWatch_->hasChanged()) {
        Settings settings;
        listWatch_.emplace(settings.buildKeyPath(Scope::local) + sections::interpreters);
        listed_.clear();
        settings.getValueNames(sections::interpreters, listed_, Scope::local);
    }

    std::vector<const Dll*> libraries;
    for (const std::string& name : listed_) {
        if (const Dll* library = loadInterpreter(name))
            libraries.push_back(library);
    }
    return libraries;
}

void InterpreterManager::stopWatchingSettings() {
    if (InterpreterManager* manager = findInstance()) {
        ScopedLock lock(manager->lock_);
        manager->listWatch_.reset();
    }
}

} // namespace pyx
