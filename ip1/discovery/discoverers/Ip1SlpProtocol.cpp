#include "ip1/discovery/discoverers/Ip1SlpProtocol.h"

#include "export/common/log/Log.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/discovery/discoverers/SlpPackets.h"

namespace pyx {

void Ip1SlpProtocol::doAccept(Data& data) {
    LOG_DETAIL(ip1Transport, "Ip1SlpProtocol::doAccept() data: " << toHexDump(data.bytes()));
    passUp(data);
}

void Ip1SlpProtocol::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1SlpProtocol, *this, "Ip1SlpProtocol::doAccept(Visitor&) ");
}

std::uint32_t Ip1SlpProtocol::startDiscovery() {
    LOG_SCOPE(trace, ip1Transport, "Ip1SlpProtocol::startDiscovery()");
    Data request = makeSlpRequestPacket();
    passDown(request);
    return request.getStatus();
}

Data Ip1SlpProtocol::makeSlpRequestPacket() {
    LOG_SCOPE(trace, ip1Transport, "Ip1SlpProtocol::makeSlpRequestPacket()");
    return Data(makeSlpRequest());
}

std::string Ip1SlpProtocol::getIpAddress(const Data& reply) {
    LOG_SCOPE(trace, ip1Transport, "Ip1SlpProtocol::getIpAddress");
    return parseSlpAddress(reply.bytes());
}

std::string Ip1SlpProtocol::makeTransportString(const Data& reply) {
    LOG_SCOPE(trace, ip1Transport, "Ip1SlpProtocol::makeTransportString");
    const auto attributes = parseSlpAttributes(reply.bytes());
    if (!attributes) {
        LOG_ERROR(ip1Transport, "Dropping a malformed slp response");
        return {};
    }
    LOG_DETAIL(ip1Transport, "adapter name=" << attributes->adapterName);
    LOG_DETAIL(ip1Transport, "numPorts=" << attributes->numberOfPorts);
    LOG_DETAIL(ip1Transport, "port type=" << attributes->portType);

    std::string record;
    VariableAccess::setString(record, vars::address, parseSlpAddress(reply.bytes()));
    VariableAccess::storeString(record, vars::macAddress, attributes->macAddress);
    VariableAccess::setString(record, vars::adapterModelName, attributes->adapterName);
    VariableAccess::setLong(record, vars::numberOfPorts, attributes->numberOfPorts);
    VariableAccess::setString(record, vars::portType, attributes->portType);
    return record;
}

} // namespace pyx
