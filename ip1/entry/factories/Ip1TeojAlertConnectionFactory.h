#pragma once

#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// The stack that listens for end-of-job datagrams: a listener for each IPv4 address of this computer,
/// and one for the IPv6 addresses of each network adapter.
class Ip1TeojAlertConnectionFactory : public Ip1ConnectionFactory,
                                      public Singleton<Ip1TeojAlertConnectionFactory> {
public:
    Ip1TeojAlertConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
};

} // namespace pyx
