#pragma once

#include "export/common/system/Owned.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pyx::test {

/// Two other processes of the suite that share a named lock with this one. The first holds it, as one
/// that hangs does, until it is told to let go of it or to end. The second, which is well, waits for it
/// meanwhile, and then keeps taking it for a few milliseconds at a time and at once again, so that the
/// lock is free only for a moment now and then.
class BusyNeighbour {
public:
    enum class Ending { letsGo, ends };

    /// Returns once the first holds the lock. The bursts are at most so many.
    BusyNeighbour(const std::string& lock, Ending ending, std::uint32_t bursts);
    BusyNeighbour(const BusyNeighbour&) = delete;
    ~BusyNeighbour() { finish(); }

    /// Ends the first one's hold, and returns once the second has the lock.
    void letGo();
    /// Whether the bursts go on still.
    bool isBusy() const;
    /// Ends the bursts and waits for both to end; false unless each did as it was asked.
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
};

} // namespace pyx::test
