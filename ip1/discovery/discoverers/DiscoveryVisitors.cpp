#include "ip1/discovery/discoverers/DiscoveryVisitors.h"

#include "export/common/log/Log.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/discovery/discoverers/Ip19200BroadcastDiscoverer.h"
#include "ip1/discovery/discoverers/Ip19200DiscoveryAdapter.h"
#include "ip1/discovery/discoverers/Ip19200Packets.h"
#include "ip1/discovery/discoverers/Ip19200UnicastDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1SlpDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1SlpDiscoveryAdapter.h"
#include "ip1/discovery/discoverers/Ip1SlpProtocol.h"

namespace pyx {

void Ip1DiscoveryVisitor::doAtIp19200DiscoveryAdapter(Connectable& layer, Connectable*) {
    static_cast<Ip19200DiscoveryAdapter&>(layer).sendQuery(resolveSocketAddress(address_, port9200));
}

void Ip1DiscoveryVisitor::doAtIp1SlpProtocol(Connectable& layer, Connectable*) {
    setStatus(static_cast<Ip1SlpProtocol&>(layer).startDiscovery());
}

void Ip1DiscoveryDataVisitor::doAtIp19200BroadcastDiscoverer(Connectable& layer, Connectable*) {
    static_cast<Ip19200BroadcastDiscoverer&>(layer).accept(make9200Response());
}

void Ip1DiscoveryDataVisitor::doAtIp19200UnicastDiscoverer(Connectable& layer, Connectable*) {
    static_cast<Ip19200UnicastDiscoverer&>(layer).acceptResponse(
        make9200Response(isIpv6_ ? names::ipv6 : names::ipv4));
}

std::string Ip1DiscoveryDataVisitor::make9200Response(const char* protocolFamily) const {
    std::string response;
    VariableAccess::storeString(response, vars::address, address_);
    if (protocolFamily)
        VariableAccess::storeString(response, vars::protocolFamily, protocolFamily);
    if (model_ == names::vespid)
        VariableAccess::setString(response, vars::adapterModelName, model_);
    return response;
}

void Ip1DiscoveryDataVisitor::doAtIp1SlpProtocol(Connectable& layer, Connectable*) {
    if (Ip1SlpProtocol::getIpAddress(datagram_) != address_) {
        LOG_ERROR(ip1Discovery, "Ip address in slp response doesn't match what the adapter recorded");
        return;
    }
    LOG_DETAIL(ip1Discovery, "Ip address=" << address_);
    slpResponse_ = Ip1SlpProtocol::makeTransportString(datagram_);
    if (!slpResponse_.empty())
        layer.passToSideA(*this);
}

void Ip1DiscoveryDataVisitor::doAtIp1SlpDiscoverer(Connectable& layer, Connectable*) {
    static_cast<Ip1SlpDiscoverer&>(layer).accept(slpResponse_);
}

void Ip19200CancelDiscoveryVisitor::doAtIp19200DiscoveryAdapter(Connectable& layer, Connectable*) {
    LOG_DETAIL(ip1Discovery, "Ip19200CancelDiscoveryVisitor::doAtIp19200DiscoveryAdapter");
    setStatus(static_cast<Ip19200DiscoveryAdapter&>(layer).cancelDiscovery());
}

void Ip1SlpStopListeningVisitor::doAtIp1SlpDiscoveryAdapter(Connectable& layer, Connectable*) {
    LOG_DETAIL(ip1Discovery, "Ip1SlpStopListeningVisitor::doAtIp1SlpDiscoveryAdapter");
    static_cast<Ip1SlpDiscoveryAdapter&>(layer).stopListening();
}

} // namespace pyx
