#pragma once

#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// "scanBidi": control messages, on a connection to the scanner.
class Ip1TcpZhkScanBidiConnectionFactory : public Ip1ConnectionFactory,
                                           public Singleton<Ip1TcpZhkScanBidiConnectionFactory> {
public:
    Ip1TcpZhkScanBidiConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
    void doUnMake(Connectable* top) override;
};

/// "scanData": the scan itself, on a connection that the scanner makes.
class Ip1TcpZhkScanDataConnectionFactory : public Ip1ConnectionFactory,
                                           public Singleton<Ip1TcpZhkScanDataConnectionFactory> {
public:
    Ip1TcpZhkScanDataConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
    void doUnMake(Connectable* top) override;
};

} // namespace pyx
