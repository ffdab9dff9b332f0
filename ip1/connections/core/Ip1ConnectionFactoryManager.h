#pragma once

#include "export/common/threads/Singleton.h"
#include "framework/host/Managers.h"

#include <map>

namespace pyx {

/// The registry of factories, and the one place where a connection type becomes a stack.
class Ip1ConnectionFactoryManager : public ConnectionFactory, public Singleton<Ip1ConnectionFactoryManager> {
public:
    /// Never null, and never throws: what cannot be built is the null layer. Either way it becomes
    /// side A of `upper`. Several stacks may be built at once.
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
    void doUnMake(Connectable* top) override;
    /// A type that is none of the host's is taken for a factory's own name.
    std::string doGetFactoryName(const std::string& type, const std::string& transportString) override;

    /// The first registration of a name stands. Factories are not owned.
    void registerFactory(const std::string& name, ConnectionFactory* factory);

private:
    ConnectionFactory* findFactory(const std::string& name);

    CriticalSection lock_;
    std::map<std::string, ConnectionFactory*> factories_; // guarded by lock_
};

} // namespace pyx
