#include "ip1/entry/factories/Ip1ConnectionFactory.h"

#include "export/common/network/NameCache.h"
#include "framework/layers/Mux.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"

namespace pyx {
namespace {

void deleteFromTheTop(Connectable* layer) {
    if (!layer)
        return;
    const auto* mux = dynamic_cast<Mux*>(layer);
    const auto below = mux ? mux->getChildren() : std::list{layer->getSide(Connectable::sideB)};
    delete layer;
    for (Connectable* next : below)
        deleteFromTheTop(next);
}

} // namespace

Ip1ConnectionFactory::Ip1ConnectionFactory(const std::string& factoryName, const std::string& nameText) {
    ConnectionFactory::setName(nameText);
    Ip1ConnectionFactoryManager::getInstance().registerFactory(factoryName, this);
}

void Ip1ConnectionFactory::doUnMake(Connectable* top) {
    // The threads of an open stack would go on calling layers that are gone.
    if (top)
        top->closeForAll();
    deleteFromTheTop(top);
}

std::optional<std::string> Ip1ConnectionFactory::resolveAddress(const std::string& transportString) {
    const auto address = findString(transportString, vars::address);
    return address ? std::optional(NameCache::getInstance().resolve(*address)) : std::nullopt;
}

} // namespace pyx
