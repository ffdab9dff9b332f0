/*
 * Carries out a host's requests on a print connection: wait for the end of a job, send raw data,
 * or change how data is wrapped. The walk enters at the NonBlockingWriter, which decides whether
 * the caller may touch the job. Only then is it forwarded to the adapter or the wrapping layer,
 * where the real work is done.
 */
#include "ip1/entry/visitors/PrintVisitors.h"

#include "export/common/log/Log.h"
#include "framework/protocols/NonBlockingWriter.h"
#include "framework/protocols/NpaWrapProtocol.h"
#include "framework/variables/VariableAccess.h"

namespace pyx {
namespace {

/// Lets the visitor on to the layers of the job, unless the job is another caller's. True if it went on.
bool passIfTheCallersJob(Visitor& visitor, Connectable& layer, Connectable* from) {
    // Any code but 0 is a refusal. It becomes the visitor's status, and the layers below never see
    // the visitor.
    if (const std::uint32_t refused = static_cast<NonBlockingWriter&>(layer).refusalOfOtherCallers()) {
        LOG_DETAIL(ip1Transport, "Another job is on this connection");
        visitor.setStatus(refused);
        return false;
    }
    visitor.forward(layer, from);
    return true;
}

} // namespace

void Ip1EndJobVisitor::doAtNonBlockingWriter(Connectable& layer, Connectable*) {
    // The walk ends here without a forward, as the writer alone knows what is still waiting to be
    // sent.
    setStatus(static_cast<NonBlockingWriter&>(layer).waitUntilIdle());
}

void Ip1NamePrintJobVisitor::doAtNonBlockingWriter(Connectable& layer, Connectable* from) {
    // The host reads the outcome in the data.
    if (!passIfTheCallersJob(*this, layer, from))
        requireData().setStatus(getStatus());
}

void Ip1NamePrintJobVisitor::doAtIp1TcpAdapter(Connectable& layer, Connectable*) {
    LOG_DETAIL(ip1Transport, "Ip1NamePrintJobVisitor::doAtIp1TcpAdapter");
    layer.doWrite(requireData());
}

void Ip1SetMaxPacketSizeVisitor::doAtNonBlockingWriter(Connectable& layer, Connectable* from) {
    passIfTheCallersJob(*this, layer, from);
}

void Ip1SetMaxPacketSizeVisitor::doAtIp1NpaWrapProtocol(Connectable& layer, Connectable*) {
    LOG_SCOPE(trace, ip1Transport, "Ip1SetMaxPacketSizeVisitor::doAtIp1NpaWrapProtocol");
    // A missing size counts as 0, which is passed on like any other value, and the status is still
    // success.
    const std::uint32_t size = findLong(requireData().text(), vars::maxWritePacketSize).value_or(0);
    static_cast<NpaWrapProtocol&>(layer).setMaxPacketSize(size);
    setStatus(status::success);
}

void Ip1SetNonNpaPrinterVisitor::doAtNonBlockingWriter(Connectable& layer, Connectable* from) {
    passIfTheCallersJob(*this, layer, from);
}

void Ip1SetNonNpaPrinterVisitor::doAtIp1NpaWrapProtocol(Connectable& layer, Connectable*) {
    LOG_SCOPE(trace, ip1Transport, "Ip1SetNonNpaPrinterVisitor::doAtIp1NpaWrapProtocol");
    setNpaMode(static_cast<NpaWrapProtocol&>(layer));
    setStatus(status::success);
}

// Only the first byte counts: 00 turns both settings off, 01 or FF turns both on. Empty data
// leaves the mode as it was, and the caller still reports success.
void Ip1SetNonNpaPrinterVisitor::setNpaMode(NpaWrapProtocol& wrap) const {
    const ByteView mode = requireData().bytes();
    if (mode.empty())
        return;
    if (mode.front() != 0) {
        LOG_DETAIL(ip1Transport, "Ip1SetNonNpaPrinterVisitor::setNpaMode on");
        wrap.turnReplyWaitOn();
        wrap.turnNpaOn();
    } else {
        LOG_DETAIL(ip1Transport, "Ip1SetNonNpaPrinterVisitor::setNpaMode off");
        wrap.turnReplyWaitOff();
        wrap.turnNpaOff();
    }
}

} // namespace pyx
