#include "framework/protocols/NpaNtResponse.h"

namespace pyx {

void NpaNtResponse::addPacket(const Data& frame) {
    Connectable* above = protocol_ ? protocol_->getSide(Connectable::sideA) : nullptr;
    for (Data& packet : assembler_.add(frame.bytes())) {
        if (above)
            above->doAccept(packet);
    }
}

} // namespace pyx
