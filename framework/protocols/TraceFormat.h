#pragma once

#include "export/common/text/Bytes.h"

#include <string>

namespace pyx {

/// The port name as the first part of a file name. Characters that a file name cannot hold become "_",
/// and one goes in front of a name that Windows would take for a device, such as LPT1.
std::string toFileName(std::string_view portName);

/// The payloads of the whole scan records that the bytes begin with, joined. A record is
///
///     ESC s d | payload length (2, little-endian) | 3 bytes | payload
Bytes scanPayloadsOf(ByteView delivery);

} // namespace pyx
