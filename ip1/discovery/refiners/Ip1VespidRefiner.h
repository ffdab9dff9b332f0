#pragma once

#include "ip1/discovery/refiners/RefinerBases.h"

namespace pyx {

/// Asks an adapter of the Vespid family for its MAC address and its ports, over an ordinary bidi connection.
/// By default the settings keep the whole family out.
class Ip1VespidRefiner : public RegisteredRefiner<Ip1VespidRefiner, QueryingRefiner> {
public:
    Ip1VespidRefiner() : RegisteredRefiner("Ip1VespidRefiner") {}

    /// The status of the query; 0 if there was none.
    std::uint32_t doRefine(std::string& rawResponse, Records& records) override;

    void processResponse(const Data& reply, std::string record, Records& records);
    void parsePorts(const PortStructure& ports) { setPorts(decodeVespidPorts(ports)); }
};

} // namespace pyx
