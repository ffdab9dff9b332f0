#pragma once

#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// "configuration": one session, and nothing below it.
class Ip1ConfigurationConnectionFactory : public Ip1ConnectionFactory,
                                          public Singleton<Ip1ConfigurationConnectionFactory> {
public:
    Ip1ConfigurationConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
};

} // namespace pyx
