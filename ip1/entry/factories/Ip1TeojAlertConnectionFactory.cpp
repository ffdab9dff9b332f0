#include "ip1/entry/factories/Ip1TeojAlertConnectionFactory.h"

#include "export/common/log/Log.h"
#include "export/common/network/IPConfiguration.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/teoj/Ip1TeojAdapter.h"
#include "ip1/connections/teoj/Ip1TeojMux.h"
#include "ip1/connections/teoj/Ip1TeojProtocol.h"
#include "ip1/entry/factories/StackBuilder.h"

#include <set>

namespace pyx {
namespace {

/// Adds the listeners of one network adapter. An address that another adapter has too is served once,
/// since every listener that stands for it would answer.
void addListeners(StackBuilder& stack, const IPConfiguration::Texts& addresses,
                  std::set<std::string>& served) {
    Ip1TeojAdapter::Addresses ipv6Addresses;
    for (const std::string& address : addresses) {
        if (!served.insert(address).second)
            continue;
        const std::int16_t family = resolveSocketAddress(address, 0).getFamily();
        if (family == AF_INET) {
            LOG_DETAIL(ip1Transport, "creating IPv4 adapter " << address);
            stack.add<Ip1TeojAdapter>(address);
        } else if (family == AF_INET6) {
            LOG_DETAIL(ip1Transport, "adding to the IPv6 list " << address);
            ipv6Addresses.push_back(address);
        }
    }
    if (!ipv6Addresses.empty()) {
        LOG_DETAIL(ip1Transport, "creating IPv6 adapter");
        stack.add<Ip1TeojAdapter>(ipv6Addresses);
    }
}

} // namespace

Ip1TeojAlertConnectionFactory::Ip1TeojAlertConnectionFactory()
    : Ip1ConnectionFactory(names::teojAlertConnection, "Ip1TeojAlertConnection") {}

Connectable* Ip1TeojAlertConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                   const std::string& transportString) {
    if (!findString(transportString, vars::address))
        return nullptr;

    StackBuilder stack(names::teojAlertConnection);
    stack.top<Ip19400JobHeaderProtocol>(transportString).add<Ip1TeojProtocol>().add<Ip1TeojMux>();

    IPConfiguration configuration;
    const IPConfiguration::Index count = configuration.getAdapterCount();
    LOG_DETAIL(ip1Transport, "Found " << count << " adapters");
    std::set<std::string> served;
    for (IPConfiguration::Index index = 0; index < count; ++index) {
        if (const auto addresses = configuration.getAdapterAddresses(index + 1))
            addListeners(stack, *addresses, served);
    }
    // Only here is the device's Address looked up. The end-of-job singleton hands it over looked up
    // already, or empty where that failed, since the first job builds this stack while the connection
    // manager holds still; neither makes a look-up of its own.
    if (count == 0)
        stack.add<Ip1TeojAdapter>(*resolveAddress(transportString));
    return stack.linkTo(upper);
}

} // namespace pyx
