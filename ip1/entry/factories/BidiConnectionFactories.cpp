#include "ip1/entry/factories/BidiConnectionFactories.h"

#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1Protocol.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/npa/Frames.h"
#include "ip1/connections/npa/Ip1BidiProtocol.h"
#include "ip1/connections/npa/Ip1NpaNtProtocol.h"
#include "ip1/connections/npa/Ip1RequestIdProtocol.h"
#include "ip1/connections/socket/Ip1UdpAdapter.h"
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {

template <class FramingLayer>
Connectable* BidiConnectionFactory::build(const char* factoryName, Ip1Session::Framing framing,
                                          Connectable* upper, const std::string& transportString) {
    // Ports that are no numbers, or beyond what a port can be, would send the queries elsewhere.
    const auto portNumber = findPort(transportString, vars::portNumber, 0);
    const auto udpPort = findPort(transportString, vars::udpPort, frames::usualPort);
    if (!portNumber || !udpPort)
        return nullptr;
    const auto address = resolveAddress(transportString);
    if (!address)
        return nullptr;

    // A request that does not name a printer port and its queue is meant for the network adapter itself.
    const auto queue = findString(transportString, vars::queueNumber);
    const std::uint16_t channel = findLong(transportString, vars::portNumber) && queue
                                      ? static_cast<std::uint16_t>(parseHex(*queue))
                                      : ChannelProtocol::variableManagerChannel;

    return StackBuilder(factoryName)
        .top<Ip1Session>(*portNumber, framing)
        .add<Ip1BidiProtocol>(BidiProtocol::Input::datagrams)
        .add<FramingLayer>(channel)
        .template add<Ip1Protocol>()
        .template add<Ip1UdpAdapter>(resolveSocketAddress(*address, *udpPort))
        .linkTo(upper);
}

Ip1NpaBidiConnectionFactory::Ip1NpaBidiConnectionFactory()
    : BidiConnectionFactory(names::npaBidi, "Ip1NpaBidiConnectionFactory") {}

Connectable* Ip1NpaBidiConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                 const std::string& transportString) {
    return build<Ip1RequestIdProtocol>(names::npaBidi, Ip1Session::Framing::requestId, upper,
                                       transportString);
}

Ip1NpaNtBidiConnectionFactory::Ip1NpaNtBidiConnectionFactory()
    : BidiConnectionFactory(names::npaNtBidi, "Ip1NpaNtBidiConnectionFactory") {}

Connectable* Ip1NpaNtBidiConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                   const std::string& transportString) {
    return build<Ip1NpaNtProtocol>(names::npaNtBidi, Ip1Session::Framing::npaNt, upper, transportString);
}

} // namespace pyx
