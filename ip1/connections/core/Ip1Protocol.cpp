#include "ip1/connections/core/Ip1Protocol.h"

#include "export/common/log/Log.h"
#include "export/common/text/Text.h"
#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {

void Ip1Protocol::doAccept(Data& data) {
    LOG_DETAIL(ip1Transport, "Ip1Protocol::doAccept() data: " << toHexDump(data.bytes()));
    passUp(data);
}

void Ip1Protocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1Protocol, *this);
}

} // namespace pyx
