#include "ip1/connections/scan/http/Ip1HttpPostProtocol.h"

#include "export/common/log/Log.h"
#include "export/common/text/Text.h"
#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {

void Ip1HttpPostProtocol::doAccept(Data& data) {
    LOG_DETAIL(ip1Transport, "Ip1HttpPostProtocol::doAccept() data: " << toHexDump(data.bytes()));
    passUp(data);
}

void Ip1HttpPostProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1HttpPostProtocol, *this);
}

} // namespace pyx
