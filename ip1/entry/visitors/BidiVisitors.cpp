#include "ip1/entry/visitors/BidiVisitors.h"

#include "export/common/log/Log.h"
#include "framework/protocols/BidiProtocol.h"
#include "ip1/connections/npa/Ip1Session.h"

namespace pyx {

// A transaction consumes its request, so it gets a copy: the host may want to send its data again.

void Ip1BidiVisitor::doAtIp1BidiProtocol(Connectable& layer, Connectable*) {
    LOG_SCOPE(trace, ip1Transport, "Ip1BidiVisitor::doAtIp1BidiProtocol");
    NpaData request(requireData());
    static_cast<BidiProtocol&>(layer).transact(request);
    setStatus(trace.setResult(request.getStatus()));
}

void Ip1BidiVisitor::doAtBidiProtocol(Connectable& layer, Connectable*) {
    LOG_SCOPE(trace, ip1Transport, "Ip1BidiVisitor::doAtBidiProtocol");
    Data& original = requireData();
    Data request(original);
    static_cast<BidiProtocol&>(layer).transact(request);
    original.setStatus(request.getStatus());
    original.setBytesWritten(request.getBytesWritten());
    setStatus(request.getStatus());
}

void Ip1NpaModeVisitor::doAtIp1Session(Connectable& layer, Connectable*) {
    LOG_DETAIL(ip1Transport, "Ip1NpaModeVisitor::doAtIp1Session");
    Data& result = requireData();
    auto& session = static_cast<Ip1Session&>(layer);

    const bool answered = session.queryCurrentNpaMode();
    const Data mode(ByteWriter().u32LittleEndian(answered ? session.getPortNpaStatus() : 0).take());
    // Data too short to hold the mode must not pass for a mode of 0.
    const bool handedBack = result.replace(mode.getBytes(), mode.getLength());
    setStatus(!answered ? ERROR_TIMEOUT : handedBack ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
}

} // namespace pyx
