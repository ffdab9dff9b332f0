#include "export/common/settings/Localize.h"

#include "export/common/errors/Exception.h"

namespace pyx {

Localize& Localize::getInstance() {
    Localize* instance = findInstance();
    if (!instance)
        throw "You must call Localize::createInstance() before calling getInstance()";
    return *instance;
}

Localize::Localize(HMODULE module) : module_(module) {
    if (getModuleFileName(module).empty())
        THROW_WIN32("Localize::Localize(): GetModuleFileName failed", 0);
    if (!GetLocalId(module, prefix_))
        THROW_WIN32("Localize::Localize(): GetLocalId failed", 0);
}

std::string Localize::getVendorKeyPath() const {
    std::string path;
    getVendorKey(module_, path);
    return path;
}

std::string Localize::getSuiteKeyPath() const {
    std::string path;
    getSuiteKey(module_, path);
    return path;
}

std::string Localize::getScopeKeyPath(Scope scope) const {
    std::string path;
    getScopeKey(module_, scope, path);
    return path;
}

} // namespace pyx
