#pragma once

#include "export/common/threads/Singleton.h"
#include "framework/host/Managers.h"
#include "ip1/connections/core/Ip1Visitor.h"

#include <map>

namespace pyx {

/// Hands out a fresh clone of the prototype registered under a name, or an Ip1NullVisitor.
class Ip1VisitorManager : public VisitorManager, public Singleton<Ip1VisitorManager> {
public:
    Visitor* doGetVisitor(const std::string& name) override;
    void releaseVisitor(Visitor* visitor) override;

    /// Replaces an earlier prototype of the same name. Prototypes are not owned.
    void registerVisitor(Ip1Visitor* prototype);

private:
    CriticalSection lock_;
    std::map<std::string, Ip1Visitor*> prototypes_; // guarded by lock_: a host may ask during start-up
    Ip1NullVisitor lastResort_{false};              // handed out when there is no memory for a clone
};

/// A visitor that hosts can ask for by name. Its singleton is the prototype, and clones have no name.
template <class Self, const char* name>
class RegisteredVisitor : public Ip1Visitor, public Singleton<Self> {
public:
    explicit RegisteredVisitor(bool doRegister = true) {
        if (doRegister) {
            setName(name);
            Ip1VisitorManager::getInstance().registerVisitor(this);
        }
    }

    Ip1Visitor* clone() const override { return new Self(false); }
};

} // namespace pyx
