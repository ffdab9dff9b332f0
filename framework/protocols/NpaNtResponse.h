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
    /// Whether the frame made an answer that is held back for a likely copy, where none was.
    bool addPacket(const Data& frame);
    /// A request was written at the tick count `at`: what came before it answers none still to come.
    void request(std::uint32_t at) { assembler_.request(at); }
    /// For a query that waits: hands up the answer held back for a likely copy once it is due, or at once
    /// if the wait `ends`. Gives in how many milliseconds to look again, INFINITE if nothing is held.
    std::uint32_t offerHeldBack(bool waitEnds);

private:
    void handUp(std::vector<Data> packets);

    NpaNtAssembler assembler_;
    Connectable* protocol_ = nullptr;
};

} // namespace pyx
