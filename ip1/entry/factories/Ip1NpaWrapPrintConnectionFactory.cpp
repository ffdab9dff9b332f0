#include "ip1/entry/factories/Ip1NpaWrapPrintConnectionFactory.h"

#include "export/common/log/Log.h"
#include "framework/protocols/TraceProtocol.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1Protocol.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/npa/Ip1BidiProtocol.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/print/Ip1NonBlockingWriter.h"
#include "ip1/connections/print/Ip1NpaWrapProtocol.h"
#include "ip1/connections/socket/Ip1TcpAdapter.h"
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {
namespace {

constexpr std::uint16_t printPort = 9400;
constexpr std::uint32_t defaultPacketSize = 8000;
constexpr bool waitForReply = false;
/// How long a close waits for the device to read the end of the job.
constexpr std::uint32_t lingerTime = 30'000;

} // namespace

Ip1NpaWrapPrintConnectionFactory::Ip1NpaWrapPrintConnectionFactory()
    : Ip1ConnectionFactory(names::npaWrapPrint, "Ip1NpaWrapPrintConnection") {}

Connectable* Ip1NpaWrapPrintConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                      const std::string& transportString) {
    if (!findLong(transportString, vars::handle))
        return nullptr;
    const std::optional<std::string> address = resolveAddress(transportString);
    if (!address)
        return nullptr;
    const std::uint32_t packetSize =
        findLong(transportString, vars::maxWritePacketSize).value_or(defaultPacketSize);
    LOG_DETAIL(ip1Transport, "PacketSize=" << packetSize);

    return StackBuilder(names::npaWrapPrint)
        .top<Ip1NonBlockingWriter>(transportString)
        .add<TraceProtocol>(transportString)
        .add<Ip1NpaWrapProtocol>(packetSize, waitForReply)
        .add<Ip1BidiProtocol>()
        .add<Ip1Protocol>()
        .add<Ip19400JobHeaderProtocol>(transportString)
        .add<Ip1TcpAdapter>(resolveSocketAddress(*address, printPort), lingerTime)
        .linkTo(upper);
}

} // namespace pyx
