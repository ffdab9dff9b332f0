#pragma once

/// The descriptors of the variables that travel in transport strings. A descriptor is itself a transport
/// string, which gives the variable's name, type and access.
namespace pyx::vars {

#define DESCRIPTOR(name, type, access) \
    "<Name>" name "</Name><Type>" #type "</Type><Access>" #access "</Access>"

inline constexpr char adapterModelName[] = DESCRIPTOR("AdapterModelName", String, Writeable);
inline constexpr char adapterPorts[] = DESCRIPTOR("AdapterPorts", ByteArray, Writeable);
inline constexpr char address[] = DESCRIPTOR("Address", String, Writeable);
inline constexpr char beenRefined[] = DESCRIPTOR("BeenRefined", Long, Writeable);
inline constexpr char commandName[] = DESCRIPTOR("CommandName", String, Writeable);
inline constexpr char comp[] = DESCRIPTOR("Comp", String, Writeable);
inline constexpr char component[] = DESCRIPTOR("Component", String, Writeable);
inline constexpr char connected[] = DESCRIPTOR("Connected", Long, ReadOnly);
inline constexpr char dataText[] = DESCRIPTOR("Data", String, Writeable);
inline constexpr char dataBytes[] = DESCRIPTOR("Data", ByteArray, Writeable);
inline constexpr char device[] = DESCRIPTOR("Device", String, ReadOnly);
inline constexpr char discoveryMethod[] = DESCRIPTOR("DiscoveryMethod", String, Writeable);
inline constexpr char handle[] = DESCRIPTOR("Handle", Long, ReadOnly);
inline constexpr char hostName[] = DESCRIPTOR("HostName", String, Writeable);
inline constexpr char httpPostAcceptAnyCertificate[] =
    DESCRIPTOR("HttpPostAcceptAnyCertificate", String, Writeable);
inline constexpr char httpPostAcceptCertificatePermanently[] =
    DESCRIPTOR("HttpPostAcceptCertificatePermanently", String, Writeable);
inline constexpr char httpPostPassword[] = DESCRIPTOR("HttpPostPassword", String, Writeable);
inline constexpr char httpPostSecureFlag[] = DESCRIPTOR("HttpPostSecureFlag", String, Writeable);
inline constexpr char httpPostUrl[] = DESCRIPTOR("HttpPostUrl", String, Writeable);
inline constexpr char httpPostUserName[] = DESCRIPTOR("HttpPostUserName", String, Writeable);
inline constexpr char httpUserAgent[] = DESCRIPTOR("HttpUserAgent", String, Writeable);
inline constexpr char httpVerb[] = DESCRIPTOR("HttpVerb", String, Writeable);
inline constexpr char interpreter[] = DESCRIPTOR("Interpreter", String, Writeable);
inline constexpr char ipAddress[] = DESCRIPTOR("IpAddress", Long, Writeable);
inline constexpr char ipMask[] = DESCRIPTOR("IpMask", String, ReadOnly);
inline constexpr char ipv6Addresses[] = DESCRIPTOR("Ipv6Addresses", String, Writeable);
inline constexpr char ipv6Refiner[] = DESCRIPTOR("Ipv6Refiner", String, Writeable);
inline constexpr char jobName[] = DESCRIPTOR("JobName", String, Writeable);
inline constexpr char listening[] = DESCRIPTOR("Listening", Long, ReadOnly);
inline constexpr char macAddress[] = DESCRIPTOR("MacAddress", String, ReadOnly);
inline constexpr char maxAddress[] = DESCRIPTOR("MaxAddress", String, Writeable);
inline constexpr char maxWritePacketSize[] = DESCRIPTOR("MaxWritePacketSize", Long, Writeable);
inline constexpr char minAddress[] = DESCRIPTOR("MinAddress", String, Writeable);
inline constexpr char npaSupported[] = DESCRIPTOR("NpaSupported", Long, Writeable);
inline constexpr char numberOfPorts[] = DESCRIPTOR("NumberOfPorts", Long, Writeable);
inline constexpr char portname[] = DESCRIPTOR("Portname", String, Writeable);
inline constexpr char portNumber[] = DESCRIPTOR("PortNumber", Long, Writeable);
inline constexpr char portType[] = DESCRIPTOR("PortType", String, Writeable);
inline constexpr char protocolFamily[] = DESCRIPTOR("ProtocolFamily", String, Writeable);
inline constexpr char queueName[] = DESCRIPTOR("QueueName", String, Writeable);
inline constexpr char queueNumber[] = DESCRIPTOR("QueueNumber", String, Writeable);
inline constexpr char ranges[] = DESCRIPTOR("Ranges", String, Writeable);
inline constexpr char refiner[] = DESCRIPTOR("Refiner", String, Writeable);
inline constexpr char resolveAddresses[] = DESCRIPTOR("ResolveAddresses", Long, Writeable);
inline constexpr char scannerModel[] = DESCRIPTOR("Scanner Model", String, ReadOnly);
inline constexpr char spoolerJobId[] = DESCRIPTOR("SpoolerJobId", Long, Writeable);
inline constexpr char subnets[] = DESCRIPTOR("Subnets", String, Writeable);
inline constexpr char transport[] = DESCRIPTOR("Transport", String, ReadOnly);
inline constexpr char trueEndOfJob[] = DESCRIPTOR("TrueEndOfJob", Long, Writeable);
inline constexpr char udpPort[] = DESCRIPTOR("UdpPort", Long, Writeable);
inline constexpr char unverified[] = DESCRIPTOR("Unverified", Long, ReadOnly);
inline constexpr char unverifiedAddress[] = DESCRIPTOR("UnverifiedAddress", String, Writeable);
inline constexpr char userName[] = DESCRIPTOR("UserName", String, Writeable);
inline constexpr char vid[] = DESCRIPTOR("Vid", String, Writeable);

#undef DESCRIPTOR

} // namespace pyx::vars
