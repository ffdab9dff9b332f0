#include "ip1/entry/factories/DiscoveryConnectionFactories.h"

#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1Protocol.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/discoverers/Ip19200DiscoveryAdapter.h"
#include "ip1/discovery/discoverers/Ip19200Packets.h"
#include "ip1/discovery/discoverers/Ip1SlpDiscoveryAdapter.h"
#include "ip1/discovery/discoverers/Ip1SlpProtocol.h"
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {

Ip19200DiscoveryConnectionFactory::Ip19200DiscoveryConnectionFactory()
    : Ip1ConnectionFactory(names::discovery9200Connection, "Ip19200DiscoveryConnectionFactory") {}

Connectable* Ip19200DiscoveryConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                       const std::string& transportString) {
    const auto address = findString(transportString, vars::address);
    if (!address)
        return nullptr;
    return StackBuilder(names::discovery9200Connection)
        .top<Ip1Protocol>()
        .add<Ip19200DiscoveryAdapter>(resolveSocketAddress(*address, port9200))
        .linkTo(upper);
}

Ip1SlpDiscoveryConnectionFactory::Ip1SlpDiscoveryConnectionFactory()
    : Ip1ConnectionFactory(names::slpDiscoveryConnection, "Ip1SlpDiscoveryConnectionFactory") {}

Connectable* Ip1SlpDiscoveryConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                      const std::string& rangesText) {
    return StackBuilder(names::slpDiscoveryConnection)
        .top<Ip1SlpProtocol>()
        .add<Ip1SlpDiscoveryAdapter>(rangesText)
        .linkTo(upper);
}

} // namespace pyx
