#include "tests/support/Module.h"

#include <cstdlib>

namespace pyx::test {
namespace {

OwnedLibrary load(const std::filesystem::path& file) {
    OwnedLibrary library(LoadLibraryW(file.c_str()));
    if (!library)
        throw std::runtime_error("cannot load " + file.string());
    return library;
}

} // namespace

std::filesystem::path Module::folder() {
    const char* chosen = std::getenv("IP1_MODULE_FOLDER");
    return chosen ? std::filesystem::absolute(chosen).make_preferred() : programFolder();
}

Module::Module() : library_(load(folder() / "ZT__ip1.dll")) {}

std::string elements(std::initializer_list<std::pair<std::string, std::string>> variables) {
    std::string text;
    for (const auto& [name, value] : variables)
        text += "<" + name + ">" + value + "</" + name + ">";
    return text;
}

Connection::Connection(const Module& module, const std::string& type, const std::string& transportString,
                       Connectable* upper)
    : top(*module.connections()->doGetConnection(upper ? upper : &host, transportString, type)),
      module_(module) {}

Connection::~Connection() {
    if (open_)
        close();
    if (held_)
        release();
}

void Connection::release() {
    open_ = held_ = false;
    module_.connections()->doReleaseConnection(&top);
}

std::uint32_t Connection::open() {
    const std::uint32_t result = top.open();
    open_ = result == 0;
    return result;
}

std::uint32_t Connection::close() {
    open_ = false;
    return top.close();
}

std::uint32_t Connection::write(std::string_view bytes) {
    Data data(bytes);
    top.doWrite(data);
    return data.getStatus();
}

std::uint32_t Connection::walk(const std::string& visitorName, Data* data) {
    Visitor* visitor = module_.visitors()->doGetVisitor(visitorName);
    visitor->setData(data);
    visitor->setLastVisited(top.getSide(Connectable::sideA)); // on a shared stack that is not our layer
    top.doAccept(*visitor);
    const std::uint32_t status = visitor->getStatus();
    module_.visitors()->releaseVisitor(visitor);
    return status;
}

std::uint32_t Connection::walk(const std::string& visitorName, std::string_view input) {
    Data data(input);
    return walk(visitorName, &data);
}

} // namespace pyx::test
