#include "framework/protocols/NpaNtResponse.h"

#include "export/common/log/Log.h"

namespace pyx {

void NpaNtResponse::addPacket(const Data& frame) {
    handUp(assembler_.add(frame.bytes()));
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
