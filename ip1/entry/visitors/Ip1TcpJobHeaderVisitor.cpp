/*
 * Claims a print connection for a job, then has the header sent. The walk meets the writer first,
 * which is kept in writer_ until the header's layer is reached.
 */
#include "ip1/entry/visitors/Ip1TcpJobHeaderVisitor.h"

#include "export/common/log/Log.h"
#include "framework/protocols/NonBlockingWriter.h"
#include "ip1/connections/print/Ip19400JobHeader.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"

namespace pyx {

void Ip1TcpJobHeaderVisitor::doAtNonBlockingWriter(Connectable& layer, Connectable* from) {
    writer_ = &static_cast<NonBlockingWriter&>(layer);
    forward(layer, from);
}

void Ip1TcpJobHeaderVisitor::doAtIp19400JobHeaderProtocol(Connectable& layer, Connectable*) {
    LOG_DETAIL(ip1Transport, "Ip1TcpJobHeaderVisitor::doAtIp19400JobHeaderProtocol");
    auto& protocol = static_cast<Ip19400JobHeaderProtocol&>(layer);
    // Emptying the member keeps a later walk from using the writer of this one.
    NonBlockingWriter* writer = std::exchange(writer_, nullptr);
    const std::string job(requireData().text());
    // The claim comes before the listener is registered, so a refused job leaves no registration
    // behind. A stack without a writer needs no claim.
    if (const std::uint32_t refused = writer ? writer->beginJob() : status::success) {
        LOG_DETAIL(ip1Transport, "Another job is on this connection");
        return setStatus(refused);
    }

    const auto jobId = Ip19400JobHeader::findTeojJobId(job);
    const TeojListener listener =
        jobId ? Ip1TeojSingleton::getInstance().registerJob(*jobId, protocol.getTransportString())
              : Ip19400JobHeaderProtocol::getTeojListener();
    setStatus(ZhkTcpJobHeaderTask::doExecute(protocol, job, listener));
}

} // namespace pyx
