#pragma once

#include <string>
#include <string_view>
#include <utility>

// A transport string is a run of elements, <Name>value</Name>, with no root and no escaping. Stored
// records and the suite's other programs rely on exactly that. Each operation acts on the first
// element of the name.

namespace pyx {

/// "<name>" and "</name>".
std::pair<std::string, std::string> makeTags(std::string_view name);
/// "<name " and "</name>".
std::pair<std::string, std::string> makeAttributeTags(std::string_view name);
std::string makeElement(std::string_view name, std::string_view value);

/// False, with `value` untouched, if there is no such element. Its open tag may carry attributes.
bool getElement(std::string_view text, std::string_view name, std::string& value);
/// Removes the element and appends it anew.
void setElement(std::string& text, std::string_view name, std::string_view value);
void removeElement(std::string& text, std::string_view name);

/// For the log: the text with a secret element emptied. Where the element is repeated or malformed, all
/// that could be part of its value goes too.
std::string withoutValue(std::string_view text, std::string_view name);

/// Text from the network with "<" and ">" turned into "_", so that it cannot pose as elements.
std::string withoutMarkup(std::string_view untrusted);

} // namespace pyx
