#pragma once

#include "framework/protocols/NonBlockingWriter.h"

namespace pyx {

/// The top of the print stack. When a write fails, it asks the print server whether there is a printer on
/// the port at all, so that the host can send its user to the printer rather than to the network.
class Ip1NonBlockingWriter : public NonBlockingWriter {
public:
    explicit Ip1NonBlockingWriter(std::string transportString);

    using NonBlockingWriter::doAccept;
    void doAccept(Data& data) override { passUp(data); }
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;
    /// The thread stays for the next job, whose first write is then buffered like any other.
    std::uint32_t doClose() override { return closeJob(); }

private:
    bool isDeviceMissing() const;

    const std::string transportString_;
};

} // namespace pyx
