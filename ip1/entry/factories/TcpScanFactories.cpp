/*
 * Builds the two stacks that a scanner needs from the address in a transport string. The control
 * stack ends in an adapter aimed at port 5000 of that address, the data stack in a server adapter
 * that waits for a connection. In both, StackBuilder puts the layers together from the top down
 * and hands over the top one, which the caller later gives back to doUnMake.
 */
#include "ip1/entry/factories/TcpScanFactories.h"

#include "export/common/log/Log.h"
#include "framework/protocols/BidiProtocol.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/scan/Ip1TcpXmlProtocol.h"
#include "ip1/connections/scan/Ip1ZhkScanDataProtocol.h"
#include "ip1/connections/socket/Ip1TcpAdapter.h"
#include "ip1/connections/socket/Ip1TcpServerAdapter.h"
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {
namespace {

constexpr std::uint16_t scanControlPort = 5000;
// In a socket bind, port 0 asks the system to pick a free port, so the real number is known only
// after the bind.
constexpr std::uint16_t anyPort = 0;

} // namespace

Ip1TcpZhkScanBidiConnectionFactory::Ip1TcpZhkScanBidiConnectionFactory()
    : Ip1ConnectionFactory(names::tcpScanBidi, "Ip1TcpZhkScanBidiConnectionFactory") {}

Connectable* Ip1TcpZhkScanBidiConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                        const std::string& transportString) {
    const auto address = resolveAddress(transportString);
    // Leaving before the builder starts means that an address which does not resolve makes no
    // layer at all.
    if (!address)
        return nullptr;
    LOG_DETAIL(ip1Transport, "Ip1TcpZhkScanBidiConnectionFactory::doMake() address=" << *address);
    return StackBuilder(names::tcpScanBidi)
        .top<BidiProtocol>(BidiProtocol::Input::messages)
        .add<Ip1TcpXmlProtocol>()
        .add<Ip1TcpAdapter>(resolveSocketAddress(*address, scanControlPort))
        .linkTo(upper);
}

void Ip1TcpZhkScanBidiConnectionFactory::doUnMake(Connectable* top) {
    LOG_DETAIL(ip1Transport, "Ip1TcpZhkScanBidiConnectionFactory::doUnmake()");
    Ip1ConnectionFactory::doUnMake(top);
}

Ip1TcpZhkScanDataConnectionFactory::Ip1TcpZhkScanDataConnectionFactory()
    : Ip1ConnectionFactory(names::tcpScanData, "Ip1TcpZhkScanDataConnectionFactory") {}

Connectable* Ip1TcpZhkScanDataConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                        const std::string& transportString) {
    const auto address = resolveAddress(transportString);
    if (!address)
        return nullptr;
    LOG_DETAIL(ip1Transport, "Ip1TcpZhkScanDataConnectionFactory::doMake() address=" << *address);
    // Both layers get the same resolved address: the top one as an IPv4 number, the server adapter
    // as a socket address with port 0.
    return StackBuilder(names::tcpScanData)
        .top<Ip1ZhkScanDataProtocol>(toIpv4Address(*address))
        .add<Ip1TcpServerAdapter>(resolveSocketAddress(*address, anyPort), anyPort)
        .linkTo(upper);
}

void Ip1TcpZhkScanDataConnectionFactory::doUnMake(Connectable* top) {
    LOG_DETAIL(ip1Transport, "Ip1TcpZhkScanDataConnectionFactory::doUnMake()");
    Ip1ConnectionFactory::doUnMake(top);
}

} // namespace pyx
