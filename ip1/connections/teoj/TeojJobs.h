#pragma once

#include "export/common/threads/CriticalSection.h"
#include "framework/layers/Connectable.h"

#include <list>
#include <map>
#include <memory>

namespace pyx {

/// Which connection is to hear of the end of which job, and which are hearing of one right now.
/// Safe for any thread. Its lock is never held during a wait, a deletion or a call to the host.
class TeojJobs {
public:
    /// Long enough for any callback that is merely slow, short enough for one that waits for the releaser.
    static constexpr std::uint32_t defaultPatienceMs = 1000;

    explicit TeojJobs(std::uint32_t patienceMs = defaultPatienceMs) : patienceMs_(patienceMs) {}

    /// Replaces an earlier job of the same id. With a null connection nobody hears of it.
    void add(std::uint16_t jobId, Connectable* connection);
    void clear();

    /// The job's connection, or null. A notice is in flight on this thread for as long as the result lives.
    std::shared_ptr<Connectable> beginNotice(std::uint16_t jobId);

    /// Forgets the connection's jobs, and waits a while for its notices in flight on other threads, since
    /// the host may delete its layer next. Not for ever: the host's callback may be waiting for this very
    /// thread. A notice still in flight keeps a share of the connection until it ends.
    void withdraw(const std::shared_ptr<Connectable>& connection);

private:
    struct Notice;

    void endNotice(const std::shared_ptr<Notice>& notice);

    const std::uint32_t patienceMs_;
    CriticalSection lock_;
    std::map<std::uint16_t, Connectable*> connections_; // guarded by lock_
    std::list<std::shared_ptr<Notice>> inFlight_;       // guarded by lock_
};

} // namespace pyx
