#pragma once

#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// "refiner": NPA-NT queries to a device that has just been found, and whose UDP port is not known yet.
class Ip1NpaNtRefinerConnectionFactory : public Ip1ConnectionFactory,
                                         public Singleton<Ip1NpaNtRefinerConnectionFactory> {
public:
    Ip1NpaNtRefinerConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
    void doUnMake(Connectable* top) override;
};

} // namespace pyx
