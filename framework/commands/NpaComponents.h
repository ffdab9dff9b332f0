#pragma once

#include "framework/commands/AdapterVariables.h"

#include <string>
#include <string_view>

// How adapter variables travel between the module and the NPA interpreter: one Component element each,
// holding Comp (the group), Vid (the id) and, in an answer, Data. All three are raw bytes, not digits.

namespace pyx {

inline constexpr char npaInterpreter[] = "NPA";
inline constexpr char queryAdapterVariables[] = "queryAdapterVariables";

/// The variables text that asks the NPA interpreter for a command to read these variables.
std::string makeAdapterVariableQuery(std::span<const AdapterVariableId> wanted);

/// Appends a request for one variable.
void makeNpaComponent(std::string& text, std::uint8_t group, std::uint8_t id);
/// Takes one variable out of an answer; false, with nothing changed, if it is not there.
bool makeNpaComponentData(std::string& answer, std::uint8_t group, std::uint8_t id, std::string& data);

/// The interpreter's side: what a query asks for, and the answer's text.
std::vector<AdapterVariableId> listNpaComponents(std::string_view query);
std::string makeNpaAnswer(std::span<const AdapterVariable> variables);

} // namespace pyx
