#pragma once

#include "ip1/discovery/refiners/RefinerBases.h"

namespace pyx {

/// Makes records of an SLP reply, which already says all that is needed.
class Ip1SlpRefiner : public RegisteredRefiner<Ip1SlpRefiner, PortRefiner> {
public:
    Ip1SlpRefiner() : RegisteredRefiner("Ip1SlpRefiner") {}

    std::uint32_t doRefine(std::string& rawResponse, Records& records) override;

    void processResponse(std::string record, Records& records);
    /// 87 if a port has no type. It still gets its record, without queue or name.
    std::uint32_t parsePorts(std::uint8_t count, const std::string& portTypes);
};

} // namespace pyx
