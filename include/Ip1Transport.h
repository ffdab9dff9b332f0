#pragma once

// All that a host of ZT__ip1.dll needs. Load the library at run time and look the exports up by name;
// the declarations below are there for their types: `decltype(&TransportInitialize)`.
//
// C++ objects cross the boundary, so build the host with the compiler and C++ library of the module.

#include "export/common/text/Data.h"
#include "framework/host/Discoverer.h"
#include "framework/host/Managers.h"
#include "framework/host/Notification.h"
#include "framework/host/Subject.h"
#include "framework/layers/Connectable.h"
#include "framework/layers/Visitor.h"
#include "framework/variables/VariableAccess.h"

#include <cstdint>

// Results are 0 or a Windows error code. No export throws, and each may be called in any order.
extern "C" {

/// Starts the module, and sees to the firewall rule. 10000 means that Winsock would not start.
std::uint32_t TransportInitialize();
/// Close and release all connections, and let discovery end, before this.
std::uint32_t TransportUninitialize();

/// Each writes the size that its text needs, closing zero included, and gives 122 if it does not fit.
std::uint32_t TransportGetName(char* buffer, std::uint32_t size, std::uint32_t* needed);
std::uint32_t TransportGetInfo(char* buffer, std::uint32_t size, std::uint32_t* needed);

std::uint32_t TransportInstall();
/// Removes the firewall rule.
std::uint32_t TransportUninstall();

/// These belong to the module, and are good until TransportUninitialize.
pyx::ConnectionManager* TransportGetConnectionManager();
pyx::VisitorManager* TransportGetVisitorManager();
pyx::Discoverer* TransportGetDiscoverer();
}
