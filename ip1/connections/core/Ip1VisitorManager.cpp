#include "ip1/connections/core/Ip1VisitorManager.h"

#include "export/common/errors/Exception.h"
#include "export/common/text/Maps.h"

namespace pyx {

Visitor* Ip1VisitorManager::doGetVisitor(const std::string& name) {
    Ip1Visitor* prototype = &lastResort_;
    {
        const ScopedLock lock(lock_);
        lookupMapValue(prototypes_, name, prototype);
    }
    Visitor* visitor = &lastResort_;
    codeOf([&] { visitor = prototype->clone(); });
    return visitor;
}

void Ip1VisitorManager::releaseVisitor(Visitor* visitor) {
    if (visitor != &lastResort_)
        delete visitor;
}

void Ip1VisitorManager::registerVisitor(Ip1Visitor* prototype) {
    const ScopedLock lock(lock_);
    assignMapEntry(prototypes_, prototype->getName(), prototype);
}

} // namespace pyx
