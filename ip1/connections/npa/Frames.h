#pragma once

#include "export/common/text/Bytes.h"

/// The two framings in which NPA packets travel over UDP. They differ in little but their first bytes.
namespace pyx::frames {

/// A device listens on one of these.
inline constexpr std::uint16_t usualPort = 9300;
inline constexpr std::uint16_t alternativePort = 9340;

/// The size of what stands before the packet in a reply to a request-id frame.
inline constexpr std::uint32_t requestIdReplyHeaderSize = 11;

Bytes npaNtRequest(std::uint8_t channel, std::uint32_t tickCount, ByteView payload);
Bytes requestIdRequest(std::uint8_t channel, std::uint32_t tickCount, ByteView payload);

/// Tells the device that this NPA-NT frame has arrived.
Bytes npaNtAcknowledgement(ByteView frame);

} // namespace pyx::frames
