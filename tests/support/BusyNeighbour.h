#pragma once

#include "export/common/system/Owned.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pyx::test {

/// Other processes of the suite that share a named lock with this one. The first may hold it, as one that
/// hangs does, until it is told to let go of it or to end. The others are well: they wait for it meanwhile,
/// and then each keeps taking it for a while at a time and at once again, so that the lock is free only for
/// a moment now and then.
class BusyNeighbour {
public:
    enum class Ending { letsGo, ends };

    struct Neighbours {
        /// How the one that holds the lock first ends its hold; without it, none does.
        std::optional<Ending> hung;
        /// How many are well and busy, and how long each keeps the lock at a time, in milliseconds.
        int busy = 1;
        std::uint32_t hold = 3;
        /// How many times each takes it at most.
        std::uint32_t bursts = 10000;
    };

    /// Returns once the hung one holds the lock; without one, once every busy one has had it.
    BusyNeighbour(const std::string& lock, const Neighbours& neighbours);
    BusyNeighbour(const BusyNeighbour&) = delete;
    ~BusyNeighbour() { finish(); }

    /// Ends the hung one's hold, and returns once a busy one has the lock.
    void letGo();
    /// Whether the bursts of every busy one go on still.
    bool isBusy() const;
    /// Ends the bursts and waits for all to end; false unless each did as it was asked.
    bool finish();

private:
    void start(const std::string& arguments);
    void await(const OwnedHandle& event, const std::string& what) const;

    std::string lock_;
    OwnedHandle held_;
    OwnedHandle letGo_;
    OwnedHandle busy_;
    OwnedHandle stop_;
    std::vector<OwnedHandle> processes_;
    std::size_t firstBusy_ = 0; // in processes_
};

} // namespace pyx::test
