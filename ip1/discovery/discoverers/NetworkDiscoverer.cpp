#include "ip1/discovery/discoverers/NetworkDiscoverer.h"

#include "export/common/errors/Exception.h"
#include "export/common/settings/Settings.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/discoverers/DiscoveryVisitors.h"

namespace pyx {
namespace {

constexpr std::uint32_t defaultTimeout = 5000;

} // namespace

NetworkDiscoverer::NetworkDiscoverer(const Description& description, Ip1Visitor::Operation operation,
                                     const char* timeoutSetting)
    : MethodDiscoverer(description),
      timeout_(DwordSetting{sections::ip1Settings, timeoutSetting, defaultTimeout, Scope::shared}.read()),
      operation_(operation) {}

std::uint32_t NetworkDiscoverer::doDiscover(const std::string& request) {
    try {
        MethodDiscoverer::doDiscover(request);
    } catch (...) {
        releaseConnections();
        throw;
    }
    releaseConnections();
    return ERROR_SUCCESS;
}

Connectable& NetworkDiscoverer::connect(const char* type, const std::string& transportString) {
    ScopedLock lock(connectionsLock_);
    Connectable& top = *connections_.emplace_back(obtain(type, transportString));
    if (const std::uint32_t failure = top.open())
        THROW_WIN32("Socket failure", failure);
    return top;
}

Connectable& NetworkDiscoverer::connectTo9200(const std::string& address) {
    std::string target;
    VariableAccess::setString(target, vars::address, address);
    return connect(names::discovery9200Connection, target);
}

void NetworkDiscoverer::sendQuery(Connectable& top, const std::string& address) {
    Ip1DiscoveryVisitor query(address);
    walk(top, query);
}

void NetworkDiscoverer::walk(Connectable& top, Visitor& visitor) {
    visitor.setLastVisited(this);
    top.doAccept(visitor);
}

void NetworkDiscoverer::walkAllConnections(Visitor& visitor) {
    ScopedLock lock(connectionsLock_);
    for (Connectable* top : connections_)
        walk(*top, visitor);
}

void NetworkDiscoverer::releaseConnections() {
    ScopedLock lock(connectionsLock_);
    for (Connectable* top : std::exchange(connections_, {})) {
        top->close();
        giveBack(top);
    }
}

Connectable* NetworkDiscoverer::obtain(const char* type, const std::string& transportString) {
    return Ip1ConnectionFactoryManager::getInstance().doMake(this, type, transportString);
}

void NetworkDiscoverer::giveBack(Connectable* top) {
    Ip1ConnectionFactoryManager::getInstance().doUnMake(top);
}

} // namespace pyx
