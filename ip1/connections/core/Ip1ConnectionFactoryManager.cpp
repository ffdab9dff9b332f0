#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"

#include "export/common/log/Log.h"
#include "export/common/text/Maps.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"

namespace pyx {

std::string Ip1ConnectionFactoryManager::doGetFactoryName(const std::string& type,
                                                          const std::string& transportString) {
    if (type == names::bidi)
        return findString(transportString, vars::adapterModelName) == names::vespid ? names::npaBidi
                                                                                    : names::npaNtBidi;

    constexpr std::pair<const char*, const char*> factoryByType[] = {
        {names::print, names::npaWrapPrint},
        {names::configuration, names::configurationConnection},
        {names::refiner, names::npaNtRefinerConnection},
        {names::scanBidi, names::tcpScanBidi},
        {names::scanData, names::tcpScanData},
        {names::scanHttpPost, names::httpScanPost},
    };
    for (const auto& [knownType, factory] : factoryByType) {
        if (type == knownType)
            return factory;
    }
    return type;
}

Connectable* Ip1ConnectionFactoryManager::doMake(Connectable* upper, const std::string& type,
                                                 const std::string& transportString) {
    ConnectionFactory* factory = nullptr;
    Connectable* top = nullptr;
    const std::uint32_t failure = codeOf([&] {
        // Not under the lock: a factory may look a name up, which can take long, and meanwhile every other
        // stack would wait to be built or taken down. Factories keep nothing from one call to the next.
        factory = findFactory(doGetFactoryName(type, transportString));
        if (factory)
            top = factory->doMake(upper, type, transportString);
    });
    if (failure && factory)
        LOG_DETAIL(ip1Transport, factory->getName() << "::doMake() exception=" << failure);

    if (!top)
        top = &nullLayerOfFactories;
    if (upper)
        upper->setSide(Connectable::sideA, top);
    return top;
}

void Ip1ConnectionFactoryManager::doUnMake(Connectable* top) {
    // Not under the lock: taking a stack down joins its threads, which may be calling a host that wants
    // another connection.
    if (ConnectionFactory* factory = top ? findFactory(top->getName()) : nullptr)
        factory->doUnMake(top);
}

void Ip1ConnectionFactoryManager::registerFactory(const std::string& name, ConnectionFactory* factory) {
    ScopedLock lock(lock_);
    factories_.try_emplace(name, factory);
}

ConnectionFactory* Ip1ConnectionFactoryManager::findFactory(const std::string& name) {
    ScopedLock lock(lock_);
    ConnectionFactory* factory = nullptr;
    lookupMapValue(factories_, name, factory);
    return factory;
}

} // namespace pyx
