#include "framework/commands/NpaComponents.h"

#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"

namespace pyx {
namespace {

constexpr char componentElement[] = "Component";

/// A Component element, tags included, and the variable it names.
struct Component {
    std::string_view element;
    AdapterVariableId name;
};

std::vector<Component> componentsOf(std::string_view text) {
    const auto [open, close] = makeTags(componentElement);
    std::vector<Component> components;
    for (std::size_t begin = 0, end = 0;
         (end = text.find(close, begin = text.find(open, end))) != text.npos;) {
        const std::string_view element = text.substr(begin, end + close.size() - begin);
        const auto byteOf = [&](const char* descriptor) {
            return ByteReader(asBytes(findString(element, descriptor).value_or(""))).u8();
        };
        components.push_back({element, {byteOf(vars::comp), byteOf(vars::vid)}});
    }
    return components;
}

std::string nameOf(AdapterVariableId name) {
    std::string text;
    VariableAccess::setString(text, vars::comp, asText({&name.group, 1}));
    VariableAccess::setString(text, vars::vid, asText({&name.id, 1}));
    return text;
}

/// Values are binary and keep their angle brackets, unless they would end the elements that hold them.
std::string dataOf(ByteView value) {
    const std::string_view text = asText(value);
    const bool breaksOut = contains(text, "</Data>") || contains(text, makeTags(componentElement).second);
    return breaksOut ? withoutMarkup(text) : std::string(text);
}

} // namespace

std::string makeAdapterVariableQuery(std::span<const AdapterVariableId> wanted) {
    std::string query;
    VariableAccess::setString(query, vars::interpreter, npaInterpreter);
    VariableAccess::setString(query, vars::commandName, queryAdapterVariables);
    for (const AdapterVariableId& variable : wanted)
        makeNpaComponent(query, variable.group, variable.id);
    return query;
}

void makeNpaComponent(std::string& text, std::uint8_t group, std::uint8_t id) {
    text += makeElement(componentElement, nameOf({group, id}));
}

bool makeNpaComponentData(std::string& answer, std::uint8_t group, std::uint8_t id, std::string& data) {
    for (const auto& [element, name] : componentsOf(answer)) {
        if (name == AdapterVariableId{group, id}) {
            data = findString(element, vars::dataText).value_or("");
            answer.erase(element.data() - answer.data(), element.size());
            return true;
        }
    }
    return false;
}

std::vector<AdapterVariableId> listNpaComponents(std::string_view query) {
    std::vector<AdapterVariableId> names;
    for (const Component& component : componentsOf(query))
        names.push_back(component.name);
    return names;
}

std::string makeNpaAnswer(std::span<const AdapterVariable> variables) {
    std::string answer;
    for (const AdapterVariable& variable : variables) {
        std::string fields = nameOf(variable.name);
        VariableAccess::setString(fields, vars::dataText, dataOf(variable.value));
        answer += makeElement(componentElement, fields);
    }
    return answer;
}

} // namespace pyx
