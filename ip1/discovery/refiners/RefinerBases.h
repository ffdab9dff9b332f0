#pragma once

#include "export/common/threads/KernelObjects.h"
#include "framework/commands/Command.h"
#include "ip1/connections/core/HcpLibrary.h"
#include "ip1/discovery/Ip1Refiners.h"
#include "ip1/discovery/refiners/PortTables.h"

#include <optional>
#include <vector>

// What several refiners have in common.

namespace pyx {

/// Replaces the record's Address by its host name, if the network knows one.
void useHostName(std::string& record);

/// Makes one record for each port of a printer.
class PortRefiner : public Ip1Refiner {
protected:
    void setPorts(PortTables ports) { ports_ = std::move(ports); }
    /// Names the device in its record as the discovery request wants it named.
    static void resolveAddressIfAsked(std::string& record);
    /// For the ports 0 to count - 1, by the tables last set.
    void addRecords(std::string& record, std::uint32_t count, Records& records);

private:
    PortTables ports_;
};

/// Asks the device's adapter about itself, over a connection that lasts for the one query.
class QueryingRefiner : public PortRefiner {
public:
    QueryingRefiner();

    using PortRefiner::doAccept;
    /// Keeps each part of the answer, on a receiver thread of the connection. Once the device has had its
    /// time, or the run is cancelled, nothing that it sends prolongs the wait.
    void doAccept(Data& data) override;

protected:
    /// The packets of one answer, in the order in which they came up.
    using Answer = std::vector<Data>;

    /// Has `request` carry the command down a new connection and, once the device has answered, sends
    /// `followUp`. Gives the last answer that came up this connection, if one did and the request's status
    /// is no time-out. An answer may come in parts, each a reply of its own that says whether more follow.
    std::optional<Answer> query(const char* connectionType, const std::string& rawResponse, Command& command,
                                Visitor& request, Visitor* followUp = nullptr);

private:
    void expectReplyTo(const Command& command);
    bool isOutOfPatience() const;

    const std::uint32_t npaTimeout_;
    Event replied_{Event::autoReset};
    CriticalSection lock_;             // guards the four below
    const Command* command_ = nullptr; // good for as long as the query's connection exists
    DWORD askedAt_ = 0;
    Answer answer_;
    bool answerEnded_ = true; // its last part said that no more follow; the next reply begins another
};

/// Leaves the search to the HCP library, which it loads when it is first needed and then keeps.
class HcpLibraryRefiner : public Ip1Refiner {
protected:
    /// 0, or why the library cannot be had; the next call then tries again.
    std::uint32_t loadLibrary();
    const HcpLibrary& library() const { return *library_; }

private:
    std::unique_ptr<HcpLibrary> library_;
};

} // namespace pyx
