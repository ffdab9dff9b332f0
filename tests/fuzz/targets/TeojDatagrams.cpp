/*
 * Decodes arbitrary bytes, where length alone decides whether a datagram results.
 */
#include "ip1/connections/teoj/TeojDatagram.h"
#include "tests/fuzz/Fuzz.h"

namespace pyx::fuzz {

void check(Input& input) {
    const Bytes bytes = input.rest();
    const auto datagram = TeojDatagram::decode(bytes);
    assert(datagram.has_value() == (bytes.size() >= TeojDatagram::size));
    if (datagram) {
        assert(datagram->answer() == Bytes({bytes[1], bytes[2]}));
        // The high byte comes first: 1 and 2 give job 258.
        assert(datagram->jobId == bytes[3] * 256 + bytes[4]);
    }
}

} // namespace pyx::fuzz
