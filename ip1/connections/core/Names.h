#pragma once

#include "framework/variables/Variables.h"

/// The names by which hosts, and the floors of this module, ask for things.
namespace pyx::names {

// Connection types.
inline constexpr char print[] = "print";
inline constexpr char bidi[] = "bidi";
inline constexpr char configuration[] = "configuration";
inline constexpr char refiner[] = "refiner";
inline constexpr char scanBidi[] = "scanBidi";
inline constexpr char scanData[] = "scanData";
inline constexpr char scanHttpPost[] = "scanHttpPost";

// Factories. The top layer of a stack bears the name of the factory that made it.
inline constexpr char npaWrapPrint[] = "npaWrapPrint";
inline constexpr char npaBidi[] = "npaBidi";
inline constexpr char npaNtBidi[] = "npaNtBidi";
inline constexpr char configurationConnection[] = "configurationConnection";
inline constexpr char npaNtRefinerConnection[] = "npaNtRefinerConnection";
inline constexpr char discovery9200Connection[] = "9200DiscoveryConnection";
inline constexpr char slpDiscoveryConnection[] = "slpDiscoveryConnection";
inline constexpr char teojAlertConnection[] = "teojAlertConnection";
inline constexpr char tcpScanBidi[] = "tcpZhkScanBidi";
inline constexpr char tcpScanData[] = "tcpZhkDataBidi";
inline constexpr char httpScanPost[] = "HttpZhkScanBidi";

// Visitors. Two go by the descriptor of the variable that they apply.
inline constexpr char namePrintJobVisitor[] = "namePrintJobVisitor";
inline constexpr char jobHeaderVisitor[] = "jobHeaderVisitor";
inline constexpr char bidiDataVisitor[] = "bidiDataVisitor";
inline constexpr char getNpaModeVisitor[] = "getNpaModeVisitor";
inline constexpr char setMaxPacketSizeVisitor[] = "setMaxPacketSizeVisitor";
inline constexpr char setNonNpaPrinterVisitor[] = "setNonNpaPrinterVisitor";
inline constexpr char getIpInfoVisitor[] = "getIpInfoVisitor";
inline constexpr char setIpInfoVisitor[] = "setIpInfoVisitor";
inline constexpr char getTcpConnectedStatus[] = "getTcpConnectedStatus";
inline constexpr char verifyConnection[] = "verifyConnection";
inline constexpr char endJob[] = "endJob";
inline constexpr char httpPostVisitor[] = "httpPostVisitor";
inline constexpr char launchTeojInfoVisitor[] = "launchTeojInfoVisitor";
inline constexpr char teojInfoVisitor[] = "teojInfoVisitor";
inline constexpr auto& setPortNameVisitor = vars::portname;
inline constexpr auto& setTeojVisitor = vars::trueEndOfJob;

// Values of DiscoveryMethod.
inline constexpr char hcpDiscoverer[] = "hcpDiscoverer";
inline constexpr char unverifiedDiscoverer[] = "unverifiedDiscoverer";
inline constexpr char slpDiscoverer[] = "slpDiscoverer";
inline constexpr char broadcastDiscoverer[] = "9200BroadcastDiscoverer";
inline constexpr char unicastDiscoverer[] = "9200UnicastDiscoverer";

// Values of Refiner and, the last, of Ipv6Refiner: whom a raw response is meant for.
inline constexpr char unverifiedRefiner[] = "unverifiedRefiner";
inline constexpr char vespidRefiner[] = "vespidRefiner";
inline constexpr char slpRefiner[] = "slpRefiner";
inline constexpr char hcpRefiner[] = "hcpRefiner";
inline constexpr char npaRefiner[] = "npaRefiner";
inline constexpr char ipv6HcpRefiner[] = "ipv6HcpRefiner";

// Values of Transport and ProtocolFamily.
inline constexpr char ipv4[] = "IPv4";
inline constexpr char ipv6[] = "IPv6";

/// The AdapterModelName of the one adapter family that does not speak NPA-NT.
inline constexpr char vespid[] = "VESPID";

} // namespace pyx::names
