#include "ip1/connections/core/Ip1Visitor.h"

#include "export/common/log/Log.h"
#include "ip1/connections/core/Ip1VisitorManager.h"

namespace pyx {

void Ip1Visitor::visit(Visitor& visitor, Operation operation, Connectable& layer, const char* logPrefix) {
    if (logPrefix)
        LOG_DETAIL(ip1Transport, logPrefix << visitor.getName());
    if (auto* ours = dynamic_cast<Ip1Visitor*>(&visitor))
        (ours->*operation)(layer, layer.getSide(Connectable::sideA));
    else
        visitor.setStatus(status::notHandled);
}

Data& Ip1Visitor::requireData() const {
    if (!getData())
        THROW_WIN32("Ip1Visitor has no data", ERROR_INVALID_PARAMETER);
    return *getData();
}

Ip1NullVisitor::Ip1NullVisitor(bool doRegister) {
    setStatus(status::notHandled);
    if (doRegister) {
        setName("null");
        Ip1VisitorManager::getInstance().registerVisitor(this);
    }
}

void Ip1NullVisitor::doAtIp1Protocol(Connectable&, Connectable*) {
    refuse("Ip1NullVisitor::doAtIp1Protocol");
}

void Ip1NullVisitor::doAtIp1BidiProtocol(Connectable&, Connectable*) {
    refuse("Ip1NullVisitor::doAtIpBidiProtcol");
}

void Ip1NullVisitor::doAtIp1UdpAdapter(Connectable&, Connectable*) {
    refuse("IpNullVisitor::doAtIpUdpAdapater");
}

void Ip1NullVisitor::refuse(const char* where) {
    LOG_DETAIL(ip1Transport, where);
    setStatus(status::notHandled);
}

} // namespace pyx
