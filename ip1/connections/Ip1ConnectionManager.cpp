#include "ip1/connections/Ip1ConnectionManager.h"

#include "export/common/errors/Exception.h"
#include "export/common/threads/KernelObjects.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/HostCalls.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"

#include <algorithm>

namespace pyx {
namespace {

void unMake(Connectable* top) {
    codeOf([top] { Ip1ConnectionFactoryManager::getInstance().doUnMake(top); });
}

} // namespace

/// A stack that one caller is building, outside the lock, and others would share.
struct Ip1ConnectionManager::Build {
    explicit Build(Request request) : request(std::move(request)) {}

    const Request request;
    const DWORD builder = GetCurrentThreadId();
    Event built{Event::manualReset};
};

Connectable* Ip1ConnectionManager::doGetConnection(Connectable* hostLayer, const std::string& transportString,
                                                   const std::string& type) {
    Connectable* top = &nullLayerWithoutAddress;
    codeOf([&] {
        const auto request = requestOf(transportString, type);
        if (!request)
            return;

        std::shared_ptr<Build> mine;
        while (!mine) {
            std::shared_ptr<Build> other;
            {
                ScopedLock lock(lock_);
                if (Connectable* shared = findConnection(*request)) {
                    shared->addReference();
                    top = shared;
                    return;
                }
                other = findBuild(*request);
                if (!other)
                    mine = builds_.emplace_back(std::make_shared<Build>(*request));
            }
            // Its stack is the one to share, unless it cannot be built.
            if (other)
                other->built.wait(INFINITE);
        }
        top = build(hostLayer, type, transportString, mine);
    });
    return top;
}

void Ip1ConnectionManager::doReleaseConnection(Connectable* top) {
    codeOf([&] {
        if (!top || !dropShare(top))
            return;
        const std::shared_ptr<Connectable> stack(top, unMake);
        // Whatever its name: the host may have renamed the stack since a job was registered for it.
        if (Ip1TeojSingleton* teoj = Ip1TeojSingleton::findInstance())
            teoj->removeConnectable(stack);
        // Even if a notice delays the deletion, nothing else may reach the host; and the host's calls that
        // are still under way on other threads end now, and keep the stack until they have returned.
        top->closeForAll();
        if (auto* calls = dynamic_cast<HostCalls*>(top))
            calls->keepWhileCalled(stack);
    });
}

void Ip1ConnectionManager::withConnection(const std::string& transportString, const std::string& type,
                                          const std::function<void(Connectable*)>& action) {
    const auto request = requestOf(transportString, type);
    ScopedLock lock(lock_);
    action(request ? findConnection(*request) : nullptr);
}

std::optional<Ip1ConnectionManager::Request>
Ip1ConnectionManager::requestOf(const std::string& transportString, const std::string& type) {
    const auto address = findString(transportString, vars::address);
    // A port number that is no number names no port of the device: no stack could be the right one.
    const auto portNumber = findPort(transportString, vars::portNumber, 0);
    if (!address || !portNumber)
        return std::nullopt;
    std::string factoryName =
        Ip1ConnectionFactoryManager::getInstance().doGetFactoryName(type, transportString);
    // Whoever shared a post stack built for other terms would post under another user's name, or in the
    // clear where HTTPS was asked for.
    std::optional<HttpPostTerms> terms;
    if (factoryName == names::httpScanPost)
        terms = HttpPostTerms::of(transportString);
    return Request{*address + "_" + std::to_string(*portNumber), std::move(factoryName), std::move(terms)};
}

Connectable* Ip1ConnectionManager::findConnection(const Request& request) const {
    for (auto [entry, end] = connections_.equal_range(request.key); entry != end; ++entry) {
        const auto& [top, terms] = entry->second;
        if (top->getName() == request.factoryName && terms == request.terms)
            return top;
    }
    return nullptr;
}

std::shared_ptr<Ip1ConnectionManager::Build> Ip1ConnectionManager::findBuild(const Request& request) const {
    // A factory that called back for the same stack would otherwise wait for itself.
    const auto found = std::ranges::find_if(builds_, [&](const auto& build) {
        return build->request == request && build->builder != GetCurrentThreadId();
    });
    return found == builds_.end() ? nullptr : *found;
}

Connectable* Ip1ConnectionManager::build(Connectable* hostLayer, const std::string& type,
                                         const std::string& transportString,
                                         const std::shared_ptr<Build>& building) {
    // Whatever goes wrong, the build must end, or those who wait for it would wait for ever.
    Connectable* top = &nullLayerOfFactories;
    codeOf(
        [&] { top = Ip1ConnectionFactoryManager::getInstance().doMake(hostLayer, type, transportString); });

    ScopedLock lock(lock_);
    std::erase(builds_, building);
    building->built.set();
    top->addReference();
    if (top != &nullLayerOfFactories)
        connections_.emplace(building->request.key, Entry{top, building->request.terms});
    return top;
}

bool Ip1ConnectionManager::dropShare(Connectable* top) {
    ScopedLock lock(lock_);
    if (top->releaseReference() > 0)
        return false;
    return std::erase_if(connections_, [top](const auto& entry) { return entry.second.top == top; }) > 0;
}

} // namespace pyx
