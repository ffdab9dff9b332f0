#include "ip1/connections/npa/VariableManagerVisitors.h"

#include "export/common/log/Log.h"
#include "framework/commands/Command.h"
#include "ip1/connections/npa/ChannelProtocol.h"
#include "ip1/connections/npa/Ip1BidiProtocol.h"

namespace pyx {

void Ip1VariableManagerVisitor::doAtIp1BidiProtocol(Connectable& layer, Connectable*) {
    LOG_SCOPE(trace, ip1Discovery, "Ip1VariableManagerVisitor::doAtIp1BidiProtocol");
    Command request(requireData());
    static_cast<Ip1BidiProtocol&>(layer).writeVariableManagerData(request);
    setStatus(request.getStatus());
}

void Ip1SetVariableManagerFlagVisitor::setFlag(bool flag) {
    flag_ = flag;
    LOG_DETAIL(ip1Discovery, "Ip1SetVariableManagerFlagVisitor: Set flag to " << (flag ? 1 : 0));
}

void Ip1SetVariableManagerFlagVisitor::applyTo(Connectable& layer) const {
    static_cast<ChannelProtocol&>(layer).setVariableManagerFlag(flag_);
}

} // namespace pyx
