#pragma once

#include "export/common/threads/Singleton.h"
#include "framework/host/Managers.h"

#include <map>

namespace pyx {

/// Hands out connections. Callers who ask for the same kind of stack to the same address and port
/// number share one, which reports to the layer of the caller that made it. Safe for any thread.
class Ip1ConnectionManager : public ConnectionManager, public Singleton<Ip1ConnectionManager> {
public:
    Connectable* doGetConnection(Connectable* hostLayer, const std::string& transportString,
                                 const std::string& type) override;
    /// The last release deletes the stack.
    void doReleaseConnection(Connectable* top) override;

    /// A share of a connection that somebody already holds, to be released like any other; else null.
    Connectable* shareConnection(const std::string& transportString, const std::string& type);

    static bool isBidiConnection(const Connectable* top);

private:
    /// Drops one share, and says whether it was the last of a stack in the table.
    bool dropShare(Connectable* top);

    CriticalSection lock_;
    std::multimap<std::string, Connectable*> connections_; // guarded by lock_, as are their reference counts
};

} // namespace pyx
