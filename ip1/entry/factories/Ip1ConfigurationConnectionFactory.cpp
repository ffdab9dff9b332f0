#include "ip1/entry/factories/Ip1ConfigurationConnectionFactory.h"

#include "ip1/connections/core/Ip1ConfigurationSession.h"
#include "ip1/connections/core/Names.h"
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {

Ip1ConfigurationConnectionFactory::Ip1ConfigurationConnectionFactory()
    : Ip1ConnectionFactory(names::configurationConnection, "Ip1ConfigurationConnectionFactory") {}

Connectable* Ip1ConfigurationConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                       const std::string&) {
    return StackBuilder(names::configurationConnection).top<Ip1ConfigurationSession>().linkTo(upper);
}

} // namespace pyx
