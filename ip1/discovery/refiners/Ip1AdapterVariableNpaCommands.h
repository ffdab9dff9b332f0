#pragma once

#include "framework/commands/Command.h"

namespace pyx {

/// A query for adapter variables that needs no interpreter library.
class Ip1AdapterVariableNpaCommands : public NpaCommand {
public:
    /// Asks for nothing yet.
    Ip1AdapterVariableNpaCommands();

    /// False, with nothing changed, if the command has lost its header.
    bool addVariableRequest(std::uint8_t group, std::uint8_t id);

    /// Where a variable's value lies in the reply. False, with the outputs untouched, unless it is all there.
    static bool findVariable(const Data& reply, std::uint8_t group, std::uint8_t id, std::uint32_t& length,
                             std::uint32_t& offset);
};

} // namespace pyx
