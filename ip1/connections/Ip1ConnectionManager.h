#pragma once

#include "export/common/threads/Singleton.h"
#include "framework/host/Managers.h"
#include "ip1/connections/scan/http/HttpPostTerms.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

namespace pyx {

/// Hands out connections. Callers who ask for the same kind of stack to the same address and port
/// number share one, which reports to the layer of the caller that made it; a post stack is shared only
/// by callers who ask for the same terms. Safe for any thread.
class Ip1ConnectionManager : public ConnectionManager, public Singleton<Ip1ConnectionManager> {
public:
    /// A stack is built outside the lock, since its factory may look a name up, which can take long. Only
    /// those who would share that stack wait for it.
    Connectable* doGetConnection(Connectable* hostLayer, const std::string& transportString,
                                 const std::string& type) override;
    /// The last release withdraws the stack's end-of-job registrations, closes the stack, which ends the
    /// host's calls still under way in it, and deletes it once those calls and any notice passing through
    /// it are over.
    void doReleaseConnection(Connectable* top) override;

    /// Runs the action on the connection that somebody holds, or on null. Until it returns, every other
    /// call of the manager waits, so the action must not be slow. Unlike a share, this cannot keep a stack
    /// alive behind its host's back.
    void withConnection(const std::string& transportString, const std::string& type,
                        const std::function<void(Connectable*)>& action);

private:
    /// What a caller asks for, as far as sharing goes.
    struct Request {
        std::string key; // Address, "_" and PortNumber
        std::string factoryName;
        std::optional<HttpPostTerms> terms; // of a post stack alone

        bool operator==(const Request&) const = default;
    };
    struct Entry {
        Connectable* top;
        std::optional<HttpPostTerms> terms; // those it was built for
    };
    struct Build;

    static std::optional<Request> requestOf(const std::string& transportString, const std::string& type);
    /// Under the lock.
    Connectable* findConnection(const Request& request) const;
    /// Under the lock: the build that another thread has under way for the same request.
    std::shared_ptr<Build> findBuild(const Request& request) const;
    Connectable* build(Connectable* hostLayer, const std::string& type, const std::string& transportString,
                       const std::shared_ptr<Build>& building);
    /// Drops one share, and says whether it was the last of a stack in the table.
    bool dropShare(Connectable* top);

    CriticalSection lock_;
    std::multimap<std::string, Entry> connections_; // guarded by lock_, as are their reference counts
    std::list<std::shared_ptr<Build>> builds_;      // guarded by lock_
};

} // namespace pyx
