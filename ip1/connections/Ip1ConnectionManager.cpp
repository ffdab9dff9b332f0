#include "ip1/connections/Ip1ConnectionManager.h"

#include "export/common/errors/Exception.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"

#include <algorithm>

namespace pyx {
namespace {

std::optional<std::string> keyOf(const std::string& transportString) {
    const auto address = findString(transportString, vars::address);
    if (!address)
        return std::nullopt;
    return *address + "_" + std::to_string(findLong(transportString, vars::portNumber).value_or(0));
}

void unMake(Connectable* top) {
    codeOf([top] { Ip1ConnectionFactoryManager::getInstance().doUnMake(top); });
}

} // namespace

Connectable* Ip1ConnectionManager::doGetConnection(Connectable* hostLayer, const std::string& transportString,
                                                   const std::string& type) {
    Connectable* top = &nullLayerWithoutAddress;
    codeOf([&] {
        const auto key = keyOf(transportString);
        if (!key)
            return;

        ScopedLock lock(lock_);
        if (Connectable* shared = findConnection(transportString, type)) {
            shared->addReference();
            top = shared;
            return;
        }
        top = Ip1ConnectionFactoryManager::getInstance().doMake(hostLayer, type, transportString);
        top->addReference();
        if (top != &nullLayerOfFactories)
            connections_.emplace(*key, top);
    });
    return top;
}

void Ip1ConnectionManager::doReleaseConnection(Connectable* top) {
    codeOf([&] {
        if (!top || !dropShare(top))
            return;
        const std::shared_ptr<Connectable> stack(top, unMake);
        // Whatever its name: the host may have renamed the stack since a job was registered for it.
        if (Ip1TeojSingleton* teoj = Ip1TeojSingleton::findInstance()) {
            teoj->removeConnectable(stack);
            top->closeForAll(); // even if a notice delays the deletion, nothing else may reach the host
        }
    });
}

void Ip1ConnectionManager::withConnection(const std::string& transportString, const std::string& type,
                                          const std::function<void(Connectable*)>& action) {
    ScopedLock lock(lock_);
    action(findConnection(transportString, type));
}

Connectable* Ip1ConnectionManager::findConnection(const std::string& transportString,
                                                  const std::string& type) const {
    const auto key = keyOf(transportString);
    if (!key)
        return nullptr;
    const std::string factoryName =
        Ip1ConnectionFactoryManager::getInstance().doGetFactoryName(type, transportString);

    for (auto [entry, end] = connections_.equal_range(*key); entry != end; ++entry) {
        if (entry->second->getName() == factoryName)
            return entry->second;
    }
    return nullptr;
}

bool Ip1ConnectionManager::dropShare(Connectable* top) {
    ScopedLock lock(lock_);
    if (top->releaseReference() > 0)
        return false;
    return std::erase_if(connections_, [top](const auto& entry) { return entry.second == top; }) > 0;
}

} // namespace pyx
