#include "export/common/errors/Status.h"
#include "export/common/text/Elements.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/scan/http/Url.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {
namespace {

/// Both ways to read bytes agree, and a buffer that is too small is not overrun.
void checkBytes(const std::string& text, std::uint8_t capacity) {
    Bytes buffer(capacity);
    std::uint32_t length = 0;
    const std::uint32_t result =
        VariableAccess::getByteArray(text, vars::dataBytes, buffer.data(), capacity, length);
    const auto bytes = findByteArray(text, vars::dataBytes);
    assert(result == (!bytes                     ? status::notFound
                      : bytes->size() > capacity ? status::insufficientBuffer
                                                 : status::success));
    buffer.resize(length);
    assert(result != status::success || buffer == bytes);
}

/// What is stored after any text that does not have it yet is read back, and changes no other variable.
void checkRoundTrips(const std::string& before, const std::string& value, std::uint32_t number) {
    if (contains(before, "JobName>") || contains(before, "UdpPort>") || contains(before, "AdapterPorts>"))
        return;
    const ByteView bytes = asBytes(value);
    std::string text = before;
    VariableAccess::setString(text, vars::jobName, "replaced");
    VariableAccess::setLong(text, vars::udpPort, number);
    VariableAccess::setByteArray(text, vars::adapterPorts, bytes.data(),
                                 static_cast<std::uint32_t>(bytes.size()));
    VariableAccess::setString(text, vars::jobName, withoutMarkup(value));

    assert(findString(text, vars::jobName) == withoutMarkup(value));
    assert(findLong(text, vars::udpPort) == number);
    assert(findByteArray(text, vars::adapterPorts) == Bytes(bytes.begin(), bytes.end()));
    // A value whose closing tag stands before its opening one runs on to the end of the text, and so takes
    // in what was added.
    const auto open = before.find("<Handle>"), close = before.find("</Handle>");
    const bool runsToTheEnd = open != std::string::npos && close != std::string::npos && close < open;
    assert(findLong(text, vars::handle) == findLong(before, vars::handle) || contains(before, "<Handle ") ||
           runsToTheEnd);

    for (const char* descriptor : {vars::udpPort, vars::jobName, vars::adapterPorts})
        VariableAccess::removeVariable(text, descriptor);
    assert(text == before);
}

/// Neither what a host meant as the secret, nor what a reader would take for it, is shown.
void checkSecret(const std::string& text, const std::string& value) {
    constexpr char name[] = "Password";
    constexpr char mark = '!';
    const auto shows = [&](const std::string& secretive) {
        return withoutValue(secretive, name).find(mark) != std::string::npos;
    };

    const auto marks = std::ranges::count(text, mark);
    if (marks == 0)
        assert(!shows(text + makeElement(name, value + mark) + text));
    if (std::string secret;
        marks == 1 && getElement(text, name, secret) && std::ranges::count(secret, mark) == 1)
        assert(!shows(text));
}

/// Only the host is taken out of a URL.
void checkUrl(const std::wstring& original) {
    std::wstring url = original;
    if (const std::wstring host = takeIpv6Host(url); !host.empty()) {
        assert(host.starts_with(L'[') && host.ends_with(L']'));
        url.replace(url.find(L"://") + 3, std::size("host") - 1, host);
    }
    assert(url == original);
}

} // namespace

void check(Input& input) {
    const auto number = input.number<std::uint32_t>();
    std::string text = input.text();
    const std::string value = input.text();
    const std::string descriptor = input.text();

    checkBytes(text, static_cast<std::uint8_t>(number));
    checkRoundTrips(text, value, number);
    checkSecret(text, value);
    checkUrl(toWideString(value));

    // A host may bring descriptors of its own, and a write that is refused changes nothing.
    const std::string before = text;
    assert(VariableAccess::setString(text, descriptor, value) == status::success || text == before);
    assert(contains(text, findString(text, descriptor).value_or("")));
}

} // namespace pyx::fuzz
