#include "ip1/connections/npa/Ip1BidiProtocol.h"

#include "export/common/log/Log.h"
#include "ip1/connections/npa/Ip1NpaNtProtocol.h"
#include "ip1/connections/npa/VariableManagerVisitors.h"

namespace pyx {

void Ip1BidiProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1BidiProtocol, *this,
                      "Ip1BidiProtocol::doAccept(Visitor&) ");
}

void Ip1BidiProtocol::writeVariableManagerData(Data& request) {
    LOG_SCOPE(trace, ip1Transport, "Ip1BidiProtocol::writeVariableManagerData()");
    // The switch holds for the whole stack, so nobody else's request may go out until it is undone.
    ScopedLock lock(transactionLock_);

    if (const std::uint32_t refusal = switchToVariableManager(true)) {
        request.setStatus(trace.setResult(refusal));
        return;
    }
    if (const std::uint32_t failure = codeOf([&] { transact(request); }))
        request.setStatus(failure);
    trace.setResult(switchToVariableManager(false));
}

// An NPA-NT layer below holds back an answer that needs a likely copy, until it is clear that nothing else
// comes.
std::uint32_t Ip1BidiProtocol::offerHeldBack(bool waitEnds, std::uint32_t patience) {
    Ip1OfferHeldBackVisitor visitor(waitEnds, patience);
    walkDown(visitor);
    return visitor.askAgainIn();
}

std::uint32_t Ip1BidiProtocol::switchToVariableManager(bool on) {
    Ip1SetVariableManagerFlagVisitor visitor;
    visitor.setFlag(on);
    return walkDown(visitor);
}

} // namespace pyx
