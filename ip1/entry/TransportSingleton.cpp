#include "ip1/entry/TransportSingleton.h"

#include "export/common/log/Logger.h"
#include "export/common/network/IpLibrary.h"
#include "export/common/network/NameCache.h"
#include "export/common/settings/Localize.h"
#include "framework/commands/InterpreterManager.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Ip1VisitorManager.h"
#include "ip1/connections/scan/http/Ip1HttpLibrary.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"
#include "ip1/discovery/DeviceHandles.h"
#include "ip1/discovery/Ip1Discoverers.h"
#include "ip1/discovery/Ip1Refiners.h"
#include "ip1/discovery/discoverers/Ip19200BroadcastDiscoverer.h"
#include "ip1/discovery/discoverers/Ip19200UnicastDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1HcpDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1SlpDiscoverer.h"
#include "ip1/discovery/discoverers/Ip1UnverifiedDiscoverer.h"
#include "ip1/discovery/refiners/Ip1HcpRefiner.h"
#include "ip1/discovery/refiners/Ip1NpaRefiner.h"
#include "ip1/discovery/refiners/Ip1SlpRefiner.h"
#include "ip1/discovery/refiners/Ip1UnverifiedRefiner.h"
#include "ip1/discovery/refiners/Ip1VespidRefiner.h"
#include "ip1/discovery/refiners/Ipv6HcpRefiner.h"
#include "ip1/entry/factories/BidiConnectionFactories.h"
#include "ip1/entry/factories/DiscoveryConnectionFactories.h"
#include "ip1/entry/factories/Ip1ConfigurationConnectionFactory.h"
#include "ip1/entry/factories/Ip1HttpZhkScanConnectionFactory.h"
#include "ip1/entry/factories/Ip1NpaNtRefinerConnectionFactory.h"
#include "ip1/entry/factories/Ip1NpaWrapPrintConnectionFactory.h"
#include "ip1/entry/factories/Ip1TeojAlertConnectionFactory.h"
#include "ip1/entry/factories/TcpScanFactories.h"
#include "ip1/entry/visitors/BidiVisitors.h"
#include "ip1/entry/visitors/ConfigurationVisitors.h"
#include "ip1/entry/visitors/ConnectionVisitors.h"
#include "ip1/entry/visitors/Ip1HttpPostVisitor.h"
#include "ip1/entry/visitors/Ip1TcpJobHeaderVisitor.h"
#include "ip1/entry/visitors/PrintVisitors.h"

namespace pyx {
namespace {

template <class... Singletons>
void create() {
    (Singletons::getInstance(), ...);
}

template <class... Singletons>
void destroy() {
    (Singletons::destroyInstance(), ...);
}

} // namespace

// Each factory, visitor, refiner and discoverer registers itself as it is made. So this is also the
// order in which a device is offered to the refiners, and in which the discoverers run.
TransportSingleton::TransportSingleton() {
    Localize::createInstance(moduleHandle);
    Logger::createInstance();
    create<IpLibrary>();
    create<DeviceHandles>();
    create<NameCache>();
    create<Ip1ConnectionManager>();
    Ip1Discoverers::getInstance().readSettings();
    create<Ip1Refiners>();
    create<Ip1ConnectionFactoryManager>();
    create<Ip1VisitorManager>();

    create<Ip1NpaWrapPrintConnectionFactory>();
    create<Ip1NpaNtBidiConnectionFactory>();
    create<Ip1NpaBidiConnectionFactory>();
    create<Ip19200DiscoveryConnectionFactory>();
    create<Ip1SlpDiscoveryConnectionFactory>();
    create<Ip1ConfigurationConnectionFactory>();
    create<Ip1TeojAlertConnectionFactory>();
    create<Ip1NpaNtRefinerConnectionFactory>();
    create<Ip1TcpZhkScanBidiConnectionFactory>();
    create<Ip1TcpZhkScanDataConnectionFactory>();
    create<Ip1HttpZhkScanConnectionFactory>();

    create<Ip1TeojSingleton>();

    create<Ip1NamePrintJobVisitor>();
    create<Ip1TcpJobHeaderVisitor>();
    create<Ip1BidiVisitor>();
    create<Ip1NpaModeVisitor>();
    create<Ip1SetMaxPacketSizeVisitor>();
    create<Ip1SetPortNameVisitor>();
    create<Ip1SetTeojVisitor>();
    create<Ip1SetNonNpaPrinterVisitor>();
    create<Ip1GetIpInfoVisitor>();
    create<Ip1SetIpInfoVisitor>();
    create<Ip1TcpGetConnectedStatusVisitor>();
    create<Ip1VerifyConnectionVisitor>();
    create<Ip1EndJobVisitor>();
    create<Ip1HttpPostVisitor>();

    create<Ip1UnverifiedRefiner>();
    create<Ip1VespidRefiner>();
    create<Ip1SlpRefiner>();
    create<Ip1HcpRefiner>();
    create<Ip1NpaRefiner>();
    create<Ipv6HcpRefiner>();

    create<Ip1HcpDiscoverer>();
    create<Ip1UnverifiedDiscoverer>();
    create<Ip1SlpDiscoverer>();
    create<Ip19200BroadcastDiscoverer>();
    create<Ip19200UnicastDiscoverer>();
}

void TransportSingleton::destroyInstance() {
    const ScopedLock lock = holdStill();
    if (findInstance())
        Singleton::destroyInstance();
    else
        shutDown();
}

void TransportSingleton::shutDown() {
    destroy<Ip1UnverifiedDiscoverer>();
    destroy<Ip1SlpDiscoverer>();
    destroy<Ip19200UnicastDiscoverer>();
    destroy<Ip19200BroadcastDiscoverer>();
    destroy<Ip1HcpDiscoverer>();

    destroy<Ip1UnverifiedRefiner>();
    destroy<Ip1VespidRefiner>();
    destroy<Ipv6HcpRefiner>();
    destroy<Ip1HcpRefiner>();
    destroy<Ip1NpaRefiner>();
    destroy<Ip1SlpRefiner>();
    destroy<Ip1Discoverers>();
    destroy<Ip1Refiners>();

    if (Ip1TeojSingleton* teoj = Ip1TeojSingleton::findInstance())
        teoj->doClose(Ip1TeojSingleton::AtShutdown());
    destroy<Ip1TeojSingleton>();

    destroy<Ip1NpaWrapPrintConnectionFactory>();
    destroy<Ip1NpaBidiConnectionFactory>();
    destroy<Ip1NpaNtBidiConnectionFactory>();
    destroy<Ip19200DiscoveryConnectionFactory>();
    destroy<Ip1SlpDiscoveryConnectionFactory>();
    destroy<Ip1ConfigurationConnectionFactory>();
    destroy<Ip1TeojAlertConnectionFactory>();
    destroy<Ip1NpaNtRefinerConnectionFactory>();
    destroy<Ip1TcpZhkScanBidiConnectionFactory>();
    destroy<Ip1TcpZhkScanDataConnectionFactory>();
    destroy<Ip1HttpZhkScanConnectionFactory>();
    destroy<Ip1ConnectionManager>();
    destroy<Ip1ConnectionFactoryManager>();

    destroy<Ip1EndJobVisitor>();
    destroy<Ip1VerifyConnectionVisitor>();
    destroy<Ip1NamePrintJobVisitor>();
    destroy<Ip1TcpJobHeaderVisitor>();
    destroy<Ip1BidiVisitor>();
    destroy<Ip1NpaModeVisitor>();
    destroy<Ip1SetMaxPacketSizeVisitor>();
    destroy<Ip1SetPortNameVisitor>();
    destroy<Ip1SetTeojVisitor>();
    destroy<Ip1SetNonNpaPrinterVisitor>();
    destroy<Ip1SetIpInfoVisitor>();
    destroy<Ip1GetIpInfoVisitor>();
    destroy<Ip1TcpGetConnectedStatusVisitor>();
    destroy<Ip1HttpPostVisitor>();
    destroy<Ip1VisitorManager>();

    destroy<DeviceHandles>();
    destroy<NameCache>();
    InterpreterManager::stopWatchingSettings();
    destroy<Ip1HttpLibrary>();
    destroy<IpLibrary>();
    destroy<Logger>();
    destroy<Localize>();
}

} // namespace pyx
