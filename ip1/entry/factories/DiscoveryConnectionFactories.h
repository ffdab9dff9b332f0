#pragma once

#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// The stack through which the two 9200 discoverers query, in the family of the Address.
class Ip19200DiscoveryConnectionFactory : public Ip1ConnectionFactory,
                                          public Singleton<Ip19200DiscoveryConnectionFactory> {
public:
    Ip19200DiscoveryConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
};

/// The SLP discoverer's stack. In place of a transport string it takes the ranges whose replies count.
class Ip1SlpDiscoveryConnectionFactory : public Ip1ConnectionFactory,
                                         public Singleton<Ip1SlpDiscoveryConnectionFactory> {
public:
    Ip1SlpDiscoveryConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type, const std::string& rangesText) override;
};

} // namespace pyx
