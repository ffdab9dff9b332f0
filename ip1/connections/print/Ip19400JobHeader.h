#pragma once

#include "export/common/text/Data.h"

#include <optional>

namespace pyx {

/// The record that tells a device whose job follows and, if the job asks for true end of job, where to
/// report its end. It is made from the host's description of the job, a transport string.
///
/// The listener comes apart from that text, so that nothing in a document's name can stand in for it.
class Ip19400JobHeader : public Data {
public:
    /// The id under which the device is to report the job's end; nothing if the job asks for no report.
    static std::optional<std::uint16_t> findTeojJobId(std::string_view job);

protected:
    /// What a layout adds for true end of job, if anything, and the version that says so.
    struct TeojPart {
        std::uint16_t version;
        Bytes bytes;
    };

    /// Appends the header. Names that would overflow its length field are cut, the longest first.
    void fill(std::string_view job, const TeojPart& teoj);
};

class Ip19400JobHeaderV4 : public Ip19400JobHeader {
public:
    /// An address that is not of four bytes goes out as all ones.
    Ip19400JobHeaderV4(std::string_view job, ByteView listenerAddress, std::uint16_t listenerPort);
};

class Ip19400JobHeaderV6 : public Ip19400JobHeader {
public:
    /// An address that is not of sixteen bytes goes out as all zeros.
    Ip19400JobHeaderV6(std::string_view job, ByteView listenerAddress, std::uint16_t listenerPort);
};

} // namespace pyx
