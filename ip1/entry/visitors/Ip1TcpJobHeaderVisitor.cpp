#include "ip1/entry/visitors/Ip1TcpJobHeaderVisitor.h"

#include "export/common/log/Log.h"
#include "ip1/connections/print/Ip19400JobHeader.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"

namespace pyx {

void Ip1TcpJobHeaderVisitor::doAtIp19400JobHeaderProtocol(Connectable& layer, Connectable*) {
    LOG_DETAIL(ip1Transport, "Ip1TcpJobHeaderVisitor::doAtIp19400JobHeaderProtocol");
    auto& protocol = static_cast<Ip19400JobHeaderProtocol&>(layer);
    const std::string job(requireData().text());

    const auto jobId = Ip19400JobHeader::findTeojJobId(job);
    const TeojListener listener =
        jobId ? Ip1TeojSingleton::getInstance().registerJob(*jobId, protocol.getTransportString())
              : Ip19400JobHeaderProtocol::getTeojListener();
    setStatus(ZhkTcpJobHeaderTask::doExecute(protocol, job, listener));
}

} // namespace pyx
