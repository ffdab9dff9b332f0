#pragma once

#include "framework/layers/Connectable.h"
#include "framework/protocols/NpaNtAssembler.h"

namespace pyx {

/// Collects one NPA-NT answer at a time for a layer, and hands it to the layer above that one.
/// It has no lock: its owner lets in one thread at a time.
class NpaNtResponse {
public:
    virtual ~NpaNtResponse() = default;

    void setProtocol(Connectable* protocol) { protocol_ = protocol; }
    void addPacket(const Data& frame);
    /// Forgets the parts of an answer that never became whole, but knows their copies if they come later.
    void discard() { assembler_.giveUp(); }
    /// Hands up the answer that frames taken for copies make, for a wait that is ending without one.
    void handUpHeldBack() { handUp(assembler_.takeHeldBack()); }

private:
    void handUp(std::vector<Data> packets);

    NpaNtAssembler assembler_;
    Connectable* protocol_ = nullptr;
};

} // namespace pyx
