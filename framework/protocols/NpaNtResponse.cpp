#include "framework/protocols/NpaNtResponse.h"

#include "export/common/log/Log.h"
#include "export/common/system/Win32.h"

#include <algorithm>

namespace pyx {

bool NpaNtResponse::addPacket(const Data& frame) {
    const DWORD now = GetTickCount();
    const bool held = assembler_.heldBackDueIn(now).has_value();
    handUp(assembler_.add(frame.bytes(), now));
    return !held && assembler_.heldBackDueIn(now);
}

std::uint32_t NpaNtResponse::offerHeldBack(bool waitEnds) {
    const DWORD now = GetTickCount();
    handUp(assembler_.takeHeldBack(now, waitEnds));
    const std::optional<std::uint32_t> dueIn = assembler_.heldBackDueIn(now);
    return dueIn ? std::max<std::uint32_t>(*dueIn, 1) : INFINITE;
}

void NpaNtResponse::handUp(std::vector<Data> packets) {
    Connectable* above = protocol_ ? protocol_->getSide(Connectable::sideA) : nullptr;
    for (Data& packet : packets) {
        if (packet.getStatus() != status::success)
            LOG_ERROR(ip1Transport, "NpaNtResponse::addPacket() dropped an answer of more than "
                                        << NpaNtAssembler::mostParts << " parts or "
                                        << NpaNtAssembler::mostBytes << " bytes");
        if (above)
            above->doAccept(packet);
    }
}

} // namespace pyx
