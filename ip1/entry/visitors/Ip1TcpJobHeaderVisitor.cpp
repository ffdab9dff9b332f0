#include "ip1/entry/visitors/Ip1TcpJobHeaderVisitor.h"

#include "export/common/log/Log.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/print/Ip19400JobHeader.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"

namespace pyx {
namespace {

/// The manager holds still meanwhile. So the host's release comes wholly before or wholly after the
/// registration, and no other job can choose its listener before this one has read its own.
TeojListener registerJob(std::uint16_t jobId, const std::string& device) {
    TeojListener listener;
    Ip1ConnectionManager::getInstance().withConnection(device, names::bidi, [&](Connectable* bidi) {
        Ip1TeojSingleton::getInstance().doOpen(bidi, jobId, device);
        listener = Ip19400JobHeaderProtocol::getTeojListener();
    });
    return listener;
}

} // namespace

void Ip1TcpJobHeaderVisitor::doAtIp19400JobHeaderProtocol(Connectable& layer, Connectable*) {
    LOG_DETAIL(ip1Transport, "Ip1TcpJobHeaderVisitor::doAtIp19400JobHeaderProtocol");
    auto& protocol = static_cast<Ip19400JobHeaderProtocol&>(layer);
    const std::string job(requireData().text());

    const auto jobId = Ip19400JobHeader::findTeojJobId(job);
    const TeojListener listener = jobId ? registerJob(*jobId, protocol.getTransportString())
                                        : Ip19400JobHeaderProtocol::getTeojListener();
    setStatus(ZhkTcpJobHeaderTask::doExecute(protocol, job, listener));
}

} // namespace pyx
