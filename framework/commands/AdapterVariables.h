#pragma once

#include "export/common/text/Bytes.h"

#include <vector>

// The NPA exchange that reads a network adapter's variables:
//
//     request   A5 length 50 E0 D7 00   then for each variable:  group, id
//     reply     A5 length .. E0 D7 00   then for each variable:  group, id, size, value

namespace pyx {

struct AdapterVariableId {
    std::uint8_t group = 0;
    std::uint8_t id = 0;

    bool operator==(const AdapterVariableId&) const = default;
};

struct AdapterVariable {
    AdapterVariableId name;
    ByteView value; ///< lies in the reply
};

struct AdapterVariableReply {
    /// The entries that are all there.
    std::vector<AdapterVariable> variables;
    /// False if the packet is no such reply, or an entry runs past its end.
    bool understood = false;
};

Bytes makeAdapterVariableRequest(std::span<const AdapterVariableId> wanted);
AdapterVariableReply parseAdapterVariableReply(ByteView packet);

} // namespace pyx
