#include "export/common/text/Elements.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr auto none = std::string_view::npos;

std::string tag(std::string_view before, std::string_view name, char after) {
    return std::string(before).append(name) += after;
}

/// Where the value of the first element of that name begins.
std::size_t findValue(std::string_view text, std::string_view name) {
    const std::string open = makeTags(name).first;
    if (const auto plain = text.find(open); plain != none)
        return plain + open.size();
    const auto endOfAttributes = text.find('>', text.find(makeAttributeTags(name).first));
    return endOfAttributes == none ? none : endOfAttributes + 1;
}

} // namespace

std::pair<std::string, std::string> makeTags(std::string_view name) {
    return {tag("<", name, '>'), tag("</", name, '>')};
}

std::pair<std::string, std::string> makeAttributeTags(std::string_view name) {
    return {tag("<", name, ' '), tag("</", name, '>')};
}

std::string makeElement(std::string_view name, std::string_view value) {
    auto [open, close] = makeTags(name);
    return open.append(value).append(close);
}

bool getElement(std::string_view text, std::string_view name, std::string& value) {
    const auto begin = findValue(text, name);
    const auto end = text.find(makeTags(name).second);
    if (begin == none || end == none)
        return false;
    value = text.substr(begin, end >= begin ? end - begin : none);
    return true;
}

void setElement(std::string& text, std::string_view name, std::string_view value) {
    if (name.empty())
        return;
    const std::string element = makeElement(name, value); // first: the value may lie in the text
    removeElement(text, name);
    text += element;
}

void removeElement(std::string& text, std::string_view name) {
    if (name.empty())
        return;
    const auto [open, close] = makeTags(name);
    const auto begin = text.find(open);
    const auto end = text.find(close);
    if (begin != none && end != none)
        text.erase(begin, end > begin ? end + close.size() - begin : none);
}

std::string withoutValue(std::string_view text, std::string_view name) {
    const std::string anyOpen = std::string("<").append(name);
    const std::string close = makeTags(name).second;
    const auto begin = text.find(anyOpen);
    if (begin == none)
        return std::string(text);

    std::string shown = std::string(text.substr(0, begin)) + makeElement(name, "");
    const auto end = text.rfind(close);
    if (end != none && findValue(text, name) <= text.find(close) && text.rfind(anyOpen) < end)
        shown += text.substr(end + close.size());
    return shown;
}

std::string withoutMarkup(std::string_view untrusted) {
    std::string text(untrusted);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '<' || c == '>'; }, '_');
    return text;
}

} // namespace pyx
