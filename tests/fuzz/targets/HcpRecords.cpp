/*
 * Splits an arbitrary reply into records at its zero bytes, builds a device from each, and checks
 * that the joined records are the reply without its zeros.
 */
#include "ip1/connections/core/HcpRecords.h"
#include "ip1/discovery/refiners/HcpDevice.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {

void check(Input& input) {
    const Bytes reply = input.rest();
    std::string joined;
    for (const std::string& record : splitHcpRecords(asText(reply))) {
        assert(!record.empty() && record.find('\0') == std::string::npos);
        joined += record;

        const HcpDevice device(record);
        assert(isFreeOfMarkup(device.getAddress() + device.getMacAddress() + device.getScannerModel()));
        assert(std::ranges::all_of(device.getIpv6Addresses(), isFreeOfMarkup));
        assert(!device.getOem() || contains(record, "OEMBYTE"));
    }

    // Nothing is lost but the zeros, and what follows the last of them.
    std::string ended(asText(reply).substr(0, asText(reply).rfind('\0') + 1));
    // With no zero at all, npos + 1 is 0 and no record is expected; "ab", zero, "c" leaves "ab".
    std::erase(ended, '\0');
    assert(joined == ended);
}

} // namespace pyx::fuzz
