#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"

#include "export/common/log/Log.h"
#include "export/common/network/SocketAddress.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/print/Ip19400JobHeader.h"

namespace pyx {
namespace {

CriticalSection teojListenerLock;
TeojListener teojListener; // guarded by teojListenerLock

Data makeHeader(const std::string& job, const TeojListener& listener) {
    LOG_DETAIL(ip1Transport, "JobHeaderInfo IpAddress = " << listener.address << " Port = " << listener.port);
    const SocketAddress address = resolveSocketAddress(listener.address, listener.port);
    if (findString(job, vars::protocolFamily) == names::ipv6)
        return Ip19400JobHeaderV6(job, address.getHostBytes(), listener.port);

    if (Ip19400JobHeader::findTeojJobId(job))
        LOG_DETAIL(ip1Transport, "udpPort=" << listener.port << " ipAddress = " << listener.address);
    return Ip19400JobHeaderV4(job, address.getHostBytes(), listener.port);
}

} // namespace

void Ip19400JobHeaderProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp19400JobHeaderProtocol, *this,
                      "Ip19400JobHeaderProtocol::doAccept(Visitor&) ");
}

void Ip19400JobHeaderProtocol::setTeojPort(std::uint16_t port) {
    ScopedLock lock(teojListenerLock);
    teojListener.port = port;
}

void Ip19400JobHeaderProtocol::setTeojAddress(std::string address) {
    ScopedLock lock(teojListenerLock);
    teojListener.address = std::move(address);
}

TeojListener Ip19400JobHeaderProtocol::getTeojListener() {
    ScopedLock lock(teojListenerLock);
    return teojListener;
}

std::uint32_t ZhkTcpJobHeaderTask::doExecute(Ip19400JobHeaderProtocol& layer, const std::string& job,
                                             const TeojListener& listener) {
    Data header = makeHeader(job, listener);
    LOG_DETAIL(serverComponent,
               "ZhkTcpJobHeaderTask::doExecute() data to be sent=" << toHexDump(header.bytes()));
    layer.doWrite(header);
    return header.getStatus();
}

} // namespace pyx
