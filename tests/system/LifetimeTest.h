#pragma once

#include "tests/support/CollectingObserver.h"
#include "tests/support/FakeFirewall.h"
#include "tests/support/Footprint.h"
#include "tests/system/SystemTest.h"

namespace pyx::test {

inline const std::string statusQuery = hex("A5 00 03 10 27 01");

inline std::string recordOf(const SimulatedDevice& device) {
    return elements({{"Address", device.address()}, {"Handle", "1"}});
}

/// The variables of a job whose end the device is to announce.
inline std::string announcedJob(const std::string& name, int id) {
    return elements({{"JobName", name},
                     {"NpaSupported", "1"},
                     {"TrueEndOfJob", "1"},
                     {"SpoolerJobId", std::to_string(id)}});
}

/// Opens a "scanData" connection, and gives the port on which it listens.
inline std::uint32_t listenForScans(Connection& scan) {
    Data where;
    EXPECT_EQ(scan.open(), 0u);
    EXPECT_EQ(scan.walk("setIpInfoVisitor", elements({{"IpAddress", "0"}})), 0u);
    EXPECT_EQ(scan.walk("getIpInfoVisitor", &where), 0u);
    return findLong(where.text(), vars::portNumber).value_or(0);
}

/// Nothing is left over from `before` but, at most, what is allowed.
inline void expectNoGrowth(const Footprint& before, const Footprint& after, std::int64_t heapAllowance) {
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_LE(after.handles, before.handles);
    EXPECT_EQ(after.tlsIndexes, before.tlsIndexes);
    EXPECT_LE(after.heapBytes - before.heapBytes, heapAllowance);
}

} // namespace pyx::test
