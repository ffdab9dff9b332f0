#pragma once

#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/core/Names.h"

// The visitors that act on a TCP connection as a whole. Their input and their answers are transport
// strings in the attached Data.

namespace pyx {

/// Pings the device: the status is 0 if it answers, else 1167.
class Ip1VerifyConnectionVisitor
    : public RegisteredVisitor<Ip1VerifyConnectionVisitor, names::verifyConnection> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1TcpAdapter(Connectable& layer, Connectable*) override;
};

/// Answers with this computer's end of the connection: IpAddress, PortNumber and Address.
class Ip1GetIpInfoVisitor : public RegisteredVisitor<Ip1GetIpInfoVisitor, names::getIpInfoVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1TcpAdapter(Connectable& layer, Connectable*) override;
    void doAtIp1TcpServerAdapter(Connectable& layer, Connectable*) override;

private:
    void answer(const char* traceName, std::uint32_t address, std::uint16_t port);
};

/// Makes an open scan-data connection listen on IpAddress. With status 0 it does, and its port is known.
class Ip1SetIpInfoVisitor : public RegisteredVisitor<Ip1SetIpInfoVisitor, names::setIpInfoVisitor> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1TcpServerAdapter(Connectable& layer, Connectable*) override;
};

/// Answers with Listening and Connected, on a scan-data connection.
class Ip1TcpGetConnectedStatusVisitor
    : public RegisteredVisitor<Ip1TcpGetConnectedStatusVisitor, names::getTcpConnectedStatus> {
public:
    using RegisteredVisitor::RegisteredVisitor;
    void doAtIp1TcpAdapter(Connectable&, Connectable*) override;
    void doAtIp1TcpServerAdapter(Connectable& layer, Connectable*) override;
};

} // namespace pyx
