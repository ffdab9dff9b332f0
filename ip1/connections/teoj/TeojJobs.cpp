#include "ip1/connections/teoj/TeojJobs.h"

#include "export/common/errors/Exception.h"
#include "export/common/text/Maps.h"
#include "export/common/threads/KernelObjects.h"

#include <vector>

namespace pyx {

struct TeojJobs::Notice {
    Connectable* target = nullptr;
    std::shared_ptr<Connectable> share; // of the target, once that is withdrawn; set under the lock
    const DWORD thread = GetCurrentThreadId();
    Event ended{Event::manualReset};
};

void TeojJobs::add(std::uint16_t jobId, Connectable* connection) {
    ScopedLock lock(lock_);
    if (connection)
        setMapValue(connections_, jobId, connection);
    else
        connections_.erase(jobId);
}

void TeojJobs::clear() {
    ScopedLock lock(lock_);
    connections_.clear();
}

std::shared_ptr<Connectable> TeojJobs::beginNotice(std::uint16_t jobId) {
    const auto notice = std::make_shared<Notice>();
    {
        ScopedLock lock(lock_);
        if (!lookupMapValue(connections_, jobId, notice->target))
            return nullptr;
        inFlight_.push_back(notice);
    }
    return {notice->target, [this, notice](Connectable*) { codeOf([&] { endNotice(notice); }); }};
}

void TeojJobs::endNotice(const std::shared_ptr<Notice>& notice) {
    {
        ScopedLock lock(lock_);
        inFlight_.remove(notice);
    }
    // In this order, so that a releaser who is still waiting holds the last share.
    notice->share.reset();
    notice->ended.set();
}

void TeojJobs::withdraw(const std::shared_ptr<Connectable>& connection) {
    std::vector<std::shared_ptr<Notice>> awaited;
    {
        ScopedLock lock(lock_);
        std::erase_if(connections_, [&](const auto& job) { return job.second == connection.get(); });
        for (const auto& notice : inFlight_) {
            if (notice->target != connection.get())
                continue;
            notice->share = connection;
            if (notice->thread != GetCurrentThreadId())
                awaited.push_back(notice);
        }
    }
    for (const auto& notice : awaited)
        notice->ended.wait(patienceMs_);
}

} // namespace pyx
