#include "framework/commands/InterpreterManager.h"

#include "export/common/settings/Settings.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"

#include <algorithm>
#include <list>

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

    readListIfChanged();
    // As the registry finds a value by its name.
    const auto listed = std::ranges::find_if(
        listed_, [&](const Listed& candidate) { return equalsIgnoringCase(candidate.name, name); });
    if (listed == listed_.end())
        return nullptr;
    // One that fails is tried again next time: its file may have come meanwhile.
    const Dll* library = nullptr;
    codeOf([&] { library = &loaded_.try_emplace(name, listed->file).first->second; });
    return library;
}

std::vector<const Dll*> InterpreterManager::loadListedInterpreters() {
    ScopedLock lock(lock_);
    readListIfChanged();
    std::vector<const Dll*> libraries;
    for (const Listed& listed : std::vector(listed_)) {
        if (const Dll* library = loadInterpreter(listed.name))
            libraries.push_back(library);
    }
    return libraries;
}

// This lies on the path of every query and every received packet, so the settings are read only when they
// have changed. The watch comes first, so that no change between it and the reading goes unseen.
void InterpreterManager::readListIfChanged() {
    if (listWatch_ && !listWatch_->hasChanged())
        return;
    listWatch_.reset();
    listed_.clear();
    codeOf([this] {
        Settings settings;
        listWatch_.emplace(settings.buildKeyPath(Scope::local) + sections::interpreters);
        std::list<std::string> names;
        settings.getValueNames(sections::interpreters, names, Scope::local);
        for (std::string& name : names) {
            if (std::string file; settings.getString(sections::interpreters, name, file, Scope::local))
                listed_.push_back({std::move(name), std::move(file)});
        }
    });
}

void InterpreterManager::stopWatchingSettings() {
    if (InterpreterManager* manager = findInstance()) {
        ScopedLock lock(manager->lock_);
        manager->listWatch_.reset();
    }
}

} // namespace pyx
