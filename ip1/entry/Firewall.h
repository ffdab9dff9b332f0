#pragma once

#include <cstdint>

// Scanners and printers connect to the suite's hub service, which the firewall must therefore let through.

namespace pyx {

/// Adds a rule named after the installed model, unless there is one. A disabled rule stays disabled.
std::uint32_t addFirewallException();

/// Needs no start-up: an uninstaller loads the module for this alone.
void removeFirewallException();

} // namespace pyx
