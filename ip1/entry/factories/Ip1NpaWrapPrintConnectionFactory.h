#pragma once

#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// "print": a job goes to the device's TCP port 9400, cut into NPA packets.
class Ip1NpaWrapPrintConnectionFactory : public Ip1ConnectionFactory,
                                         public Singleton<Ip1NpaWrapPrintConnectionFactory> {
public:
    Ip1NpaWrapPrintConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
};

} // namespace pyx
