#include "ip1/connections/teoj/TeojVisitors.h"

#include "export/common/log/Log.h"
#include "export/common/network/IPConfiguration.h"
#include "framework/host/Notification.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/teoj/Ip1TeojAdapter.h"
#include "ip1/connections/teoj/Ip1TeojMux.h"
#include "ip1/connections/teoj/Ip1TeojProtocol.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"

namespace pyx {
namespace {

std::optional<std::string> findLocalAddressTowards(const std::string& device) {
    IPConfiguration configuration;
    const auto index = configuration.getRouteAddressIndex(device);
    return index ? configuration.getAddress(*index) : std::nullopt;
}

/// The listener that stands for the address, the last if several do. The listeners were made for the local
/// addresses of their day, so a newer one has none of its own; but each listener receives on every address
/// of its family, so where the address is a local one, the first of that family serves it.
const Ip1TeojAdapter* findListenerFor(const Ip1TeojMux& mux, const std::string& address, bool isLocal) {
    const SocketAddress resolved = resolveSocketAddress(address, 0);
    const Ip1TeojAdapter* standing = nullptr;
    const Ip1TeojAdapter* ofTheFamily = nullptr;
    for (const Connectable* child : mux.getChildren()) {
        const auto& listener = static_cast<const Ip1TeojAdapter&>(*child);
        if (listener.standsFor(address))
            standing = &listener;
        else if (!ofTheFamily && isLocal && resolved.isResolved() &&
                 listener.getFamily() == resolved.getFamily())
            ofTheFamily = &listener;
    }
    return standing ? standing : ofTheFamily;
}

} // namespace

void Ip1LaunchTeojInfoVisitor::doAtIp1TeojMux(Connectable& layer, Connectable*) {
    LOG_SCOPE(trace, ip1Transport,
              "Ip1LaunchTeojInfoVisitor::doAtIp1TeojMux printAddress = " << printAddress_);
    // Without a listed local address on the way (no route, or a source on the loopback or a tunnel), the
    // device's own address stands, and a listener of its family would have the device notify itself.
    const std::optional<std::string> local = findLocalAddressTowards(printAddress_);
    const std::string address = local.value_or(printAddress_);
    const Ip1TeojAdapter* listener =
        findListenerFor(static_cast<Ip1TeojMux&>(layer), address, local.has_value());
    const std::uint16_t port = listener ? listener->getPort() : 0;
    LOG_IN_SCOPE(trace, " port = " << port);

    std::string variables;
    VariableAccess::setLong(variables, vars::portNumber, port);
    VariableAccess::setString(variables, vars::address, address);
    Data data(variables);
    Ip1TeojInfoVisitor info;
    info.setData(&data);
    info.setLastVisited(&layer);
    layer.passToSideA(info);
}

void Ip1TeojInfoVisitor::doAtIp19400JobHeaderProtocol(Connectable&, Connectable*) {
    LOG_DETAIL(ip1Transport, "Ip1TeojInfoVisitor::doAtIp19400JobHeaderProtocol");
    const std::string_view variables = requireData().text();
    const std::uint32_t port = findLong(variables, vars::portNumber).value_or(0);
    Ip19400JobHeaderProtocol::setTeojPort(static_cast<std::uint16_t>(port));
    Ip19400JobHeaderProtocol::setTeojAddress(findString(variables, vars::address).value_or(""));
}

void Ip1TeojDataReceivedVisitor::doAtIp1TeojProtocol(Connectable& layer, Connectable*) {
    auto& protocol = static_cast<Ip1TeojProtocol&>(layer);
    protocol.notifyJobEnd(datagram_, sender_, localAddress_);
    protocol.notifyTeojInfo(datagram_);
}

void Ip1TeojDataReceivedVisitor::doAtIp1TeojAdapter(Connectable& layer, Connectable*) {
    auto& listener = static_cast<Ip1TeojAdapter&>(layer);
    if (listener.standsFor(localAddress_))
        listener.sendTo(datagram_, sender_);
}

void Ip1TeojVisitor::doAtIp1TeojSingleton(Connectable& layer, Connectable*) {
    Notification notification;
    notification.setPayload(requireData());
    notification.setCategory(Notification::jobCategory);
    notification.setCode(Notification::endOfJob);

    const std::uint16_t jobId = ByteReader(requireData().bytes()).u16LittleEndian();
    // Nothing that may wait, a log line least of all, comes between the look-up and the delivery: a
    // release waits only so long for a notice in flight, and then its host may delete the layer.
    bool sent = false;
    if (const auto target = static_cast<Ip1TeojSingleton&>(layer).findConnectable(jobId)) {
        target->doAccept(notification);
        sent = true;
    }
    if (sent)
        LOG_DETAIL(ip1Transport,
                   "Teoj notification was sent from the TeojSingleton for spoolerJobId = " << jobId);
    else
        LOG_DETAIL(
            ip1Transport,
            "No connectable was found, teoj notification received but not sent for spoolerJobId = " << jobId);
}

} // namespace pyx
