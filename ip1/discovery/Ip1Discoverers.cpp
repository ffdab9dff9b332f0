#include "ip1/discovery/Ip1Discoverers.h"

#include "export/common/log/Log.h"
#include "export/common/settings/Settings.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/Ip1Refiners.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr DwordSetting refinerTimeout{sections::ip1Settings, "RefinerTimeout", 360'000, Scope::shared};

} // namespace

void Ip1Discoverers::readSettings() {
    refinerTimeout_ = refinerTimeout.read();
}

void Ip1Discoverers::addDiscoverer(Discoverer* discoverer) {
    ScopedLock noRun(discoveryLock_);
    ScopedLock noCancel(cancelLock_);
    if (findByName(*discoverer) == discoverers_.end())
        discoverers_.push_back(discoverer);
}

void Ip1Discoverers::removeDiscoverer(Discoverer* discoverer) {
    ScopedLock noRun(discoveryLock_);
    ScopedLock noCancel(cancelLock_);
    if (const auto entry = findByName(*discoverer); entry != discoverers_.end())
        discoverers_.erase(entry);
}

std::vector<Discoverer*>::iterator Ip1Discoverers::findByName(const Discoverer& discoverer) {
    return std::ranges::find(discoverers_, discoverer.getName(), &Discoverer::getName);
}

std::uint32_t Ip1Discoverers::doDiscover(const std::string& request) {
    ScopedLock lock(discoveryLock_);
    LOG_SCOPE(trace, ip1Discovery, "Ip1Discoverers::doDiscover ");
    const std::uint32_t result = codeOf([&] {
        beginRun();
        return runDiscoverers(request);
    });
    LOG_IN_SCOPE(trace, "Discovery has completed!");
    stopAccepting();

    if (refineThread_.wait(refinerTimeout_))
        LOG_DETAIL(ip1Discovery,
                   "Refining has completed and event was set by refine thread in Ip1Discovers.");
    else
        LOG_DETAIL(ip1Discovery, "Refining was terminated by waiting on refineTimeout.");
    refineThread_.join(); // even so: the host is free to delete its observers once we return
    discardResponses();
    return result;
}

void Ip1Discoverers::beginRun() {
    ScopedLock noCancel(cancelLock_);
    cancelled_ = false;
    cancel_.reset();
    running_ = true;
    refineThread_.launch();
}

std::uint32_t Ip1Discoverers::runDiscoverers(const std::string& request) {
    try {
        for (Discoverer* discoverer : discoverers_) {
            if (running_ && !request.empty())
                discoverer->doDiscover(request);
        }
    } catch (const Win32Exception& failure) {
        LOG_ERROR(ip1Discovery, failure.getMessage());
        return failure.getCode();
    } catch (...) {
        LOG_ERROR(ip1Discovery, "Exception Occurred");
    }
    return ERROR_SUCCESS;
}

std::uint32_t Ip1Discoverers::doDiscoverSpecific(const std::string& request) {
    LOG_SCOPE(trace, ip1Discovery, "Ip1Discoverers::doDiscoverSpecific ");
    codeOf([&] {
        std::string specific;
        VariableAccess::setString(specific, vars::discoveryMethod, names::unicastDiscoverer);
        VariableAccess::setString(specific, vars::address, findString(request, vars::address).value_or(""));
        doDiscover(specific);
    });
    return ERROR_SUCCESS;
}

std::uint32_t Ip1Discoverers::doGetDiscoveryDefaults(std::string&) {
    LOG_DETAIL(ip1Discovery, "Ip1DiscovererManager::doGetDiscoveryDefaults: ");
    return ERROR_SUCCESS;
}

std::uint32_t Ip1Discoverers::doCancelDiscovery(const char* request) {
    LOG_SCOPE(trace, ip1Discovery, "Ip1Discoverers::doCancelDiscovery()");
    ScopedLock lock(cancelLock_);
    cancelled_ = true; // first, for a method that is just starting and misses the call below
    codeOf([this] { cancel_.set(); });
    {
        ScopedLock atOnce(responsesLock_);
        stopAccepting();
        discardResponses();
    }
    for (Discoverer* discoverer : discoverers_)
        codeOf([&] { discoverer->doCancelDiscovery(request ? request : ""); });
    return trace.setResult(ERROR_SUCCESS);
}

void Ip1Discoverers::stopAccepting() {
    ScopedLock lock(responsesLock_);
    running_ = false;
    codeOf([this] { wakeRefiner_.set(); });
}

void Ip1Discoverers::discardResponses() {
    ScopedLock lock(responsesLock_);
    seen_.clear();
    unrefined_.clear();
}

void Ip1Discoverers::addRawResponse(std::string response) {
    const std::string address = findString(response, vars::address).value_or("");
    VariableAccess::setLong(response, vars::beenRefined, 0);

    ScopedLock lock(responsesLock_);
    if (!running_ || !seen_.insert(address).second)
        return;
    unrefined_.emplace(address, std::move(response));
    if (unrefined_.size() == 1) // with others in the queue the refine thread is awake
        wakeRefiner_.set();
}

bool Ip1Discoverers::getNextRawResponse(std::string& response) {
    LOG_DETAIL(ip1Discovery, "Ip1Discoverers::getNextRawResponse");
    for (;; wakeRefiner_.wait(INFINITE)) {
        ScopedLock lock(responsesLock_);
        if (!unrefined_.empty()) {
            response = std::move(unrefined_.extract(unrefined_.begin()).mapped());
            VariableAccess::setLong(response, vars::beenRefined, 1);
            return true;
        }
        if (!running_)
            return false;
    }
}

std::uint32_t Ip1Discoverers::refine() {
    LOG_SCOPE(trace, ip1Discovery, "Ip1Discoverers::refine");
    for (std::string response; getNextRawResponse(response);) {
        const std::uint32_t failure = codeOf([&] {
            std::list<std::string> records;
            Ip1Refiners::getInstance().doRefine(response, records);
            notifyObservers(records);
        });
        if (failure)
            LOG_ERROR(ip1Discovery,
                      "Ip1Discoverers::refine() exception=" << failure << ", skipping " << response);
    }
    return ERROR_SUCCESS;
}

void Ip1Discoverers::notifyObservers(std::list<std::string>& records) {
    if (records.empty())
        LOG_DETAIL(ip1Discovery, "Ip1Discoverers::notifyObservers() no device was found");
    for (; !records.empty(); records.pop_front()) {
        const std::string& record = records.front();
        LOG_DETAIL(ip1Discovery,
                   "Ip1Discoverers::notifyObservers() (Before updateObservers)refined device=" << record);
        updateObservers(record);
        LOG_DETAIL(ip1Discovery, "Ip1Discoverers::notifyObservers() refined device=" << record);
    }
}

void Ip1Discoverers::notifyObservers(Notification& notification) {
    LOG_DETAIL(ip1Discovery, "Ip1Discoverers::notifyObservers() (Before updateObservers)");
    updateObservers(notification);
}

} // namespace pyx
