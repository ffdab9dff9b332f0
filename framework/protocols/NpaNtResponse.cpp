#include "framework/protocols/NpaNtResponse.h"

#include "export/common/log/Log.h"

namespace pyx {

void NpaNtResponse::addPacket(const Data& frame) {
    Connectable* above = protocol_ ? protocol_->getSide(Connectable::sideA) : nullptr;
    for (Data& packet : assembler_.add(frame.bytes())) {
        if (packet.getStatus() != status::success)
            LOG_ERROR(ip1Transport, "NpaNtResponse::addPacket() dropped an answer of more than "
                                        << NpaNtAssembler::mostParts << " parts or "
                                        << NpaNtAssembler::mostBytes << " bytes");
        if (above)
            above->doAccept(packet);
    }
}

} // namespace pyx
