#pragma once

#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// "scanHttpPost": posts to the device's web server.
class Ip1HttpZhkScanConnectionFactory : public Ip1ConnectionFactory,
                                        public Singleton<Ip1HttpZhkScanConnectionFactory> {
public:
    Ip1HttpZhkScanConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
    void doUnMake(Connectable* top) override;

private:
    /// Empty for an empty address: such a stack cannot be opened.
    static std::string createUrl(const std::string& transportString, const std::string& address);
};

} // namespace pyx
