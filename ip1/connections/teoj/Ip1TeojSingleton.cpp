#include "ip1/connections/teoj/Ip1TeojSingleton.h"

#include "export/common/log/Log.h"
#include "export/common/network/NameCache.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/teoj/TeojVisitors.h"

namespace pyx {

void Ip1TeojSingleton::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1TeojSingleton, *this,
                      "Ip1TeojSingleton::doAccept(Visitor&) ");
}

std::uint32_t Ip1TeojSingleton::doOpen() {
    LOG_DETAIL(ip1Transport,
               "Do not open.  The teoj Singleton must be opened with a connectable ref and a job id.");
    return ERROR_NOT_SUPPORTED;
}

std::uint32_t Ip1TeojSingleton::doClose() {
    return ERROR_NOT_SUPPORTED;
}

void Ip1TeojSingleton::doOpen(Connectable* connectable, std::uint16_t jobId,
                              const std::string& transportString) {
    doOpen(connectable, jobId, transportString, printAddressOf(transportString));
}

TeojListener Ip1TeojSingleton::registerJob(std::uint16_t jobId, const std::string& device) {
    // Looked up before the manager holds still: a look-up may take long, and every connection would wait.
    const std::string printAddress = printAddressOf(device);

    // So the host's release comes wholly before or wholly after the registration, and no other job can
    // choose its listener before this one has read its own.
    TeojListener listener;
    Ip1ConnectionManager::getInstance().withConnection(device, names::bidi, [&](Connectable* bidi) {
        doOpen(bidi, jobId, device, printAddress);
        listener = Ip19400JobHeaderProtocol::getTeojListener();
    });
    return listener;
}

std::string Ip1TeojSingleton::printAddressOf(const std::string& transportString) {
    const auto address = findString(transportString, vars::address);
    return address ? NameCache::getInstance().resolve(*address) : "";
}

void Ip1TeojSingleton::doOpen(Connectable* connectable, std::uint16_t jobId,
                              const std::string& transportString, const std::string& printAddress) {
    LOG_SCOPE(trace, ip1Transport, "Ip1TeojSingleton::doOpen() ");
    ScopedLock lock(lock_);
    if (!alert_) {
        // The factory looks the device up where the computer lists no adapter; the first job builds the
        // stack while the connection manager holds still, so it gets the address already looked up. Where
        // that failed it gets the empty text, which is what its own look-up would give, without the wait.
        std::string device = transportString;
        if (findString(device, vars::address))
            VariableAccess::setString(device, vars::address, printAddress);
        alert_ = openAlertConnection(device);
    }
    // Only now: a stack that fails to open is closed under the lock, so it must have no host to call.
    jobs_.add(jobId, connectable);

    Ip1LaunchTeojInfoVisitor visitor;
    visitor.setPrintAddress(printAddress);
    alert_->walk(visitor);
}

void Ip1TeojSingleton::doClose(AtShutdown) {
    LOG_SCOPE(trace, ip1Transport, "Ip1TeojSingleton::doClose()");
    jobs_.clear();
    // The stack is closed outside the lock: that joins dispatchers, which may be calling the host.
    trace.setResult(takeAlertConnection() ? "closed." : "already closed.");
}

std::unique_ptr<OwnedConnection> Ip1TeojSingleton::openAlertConnection(const std::string& transportString) {
    auto alert = std::make_unique<OwnedConnection>(*this, names::teojAlertConnection, transportString);
    const std::uint32_t failure = alert->open();
    // Where no stack could even be built, jobs are printed all the same, and their ends go unheard.
    if (failure && getSide(sideA) != &nullLayerOfFactories)
        THROW_WIN32("Ip1TeojSingleton::doOpen()", failure);
    return alert;
}

std::unique_ptr<OwnedConnection> Ip1TeojSingleton::takeAlertConnection() {
    ScopedLock lock(lock_);
    return std::move(alert_);
}

} // namespace pyx
