#pragma once

#include "export/common/threads/Singleton.h"
#include "framework/host/Managers.h"

#include <functional>
#include <map>

namespace pyx {

/// Hands out connections. Callers who ask for the same kind of stack to the same address and port
/// number share one, which reports to the layer of the caller that made it. Safe for any thread.
class Ip1ConnectionManager : public ConnectionManager, public Singleton<Ip1ConnectionManager> {
public:
    Connectable* doGetConnection(Connectable* hostLayer, const std::string& transportString,
                                 const std::string& type) override;
    /// The last release withdraws the stack's end-of-job registrations and deletes it; if a notice is
    /// passing through it, once that is over.
    void doReleaseConnection(Connectable* top) override;

    /// Runs the action on the connection that somebody holds, or on null. Until it returns, every other
    /// call of the manager waits. Unlike a share, this cannot keep a stack alive behind its host's back.
    void withConnection(const std::string& transportString, const std::string& type,
                        const std::function<void(Connectable*)>& action);

private:
    /// Under the lock.
    Connectable* findConnection(const std::string& transportString, const std::string& type) const;
    /// Drops one share, and says whether it was the last of a stack in the table.
    bool dropShare(Connectable* top);

    CriticalSection lock_;
    std::multimap<std::string, Connectable*> connections_; // guarded by lock_, as are their reference counts
};

} // namespace pyx
