#pragma once

#include "ip1/connections/socket/DatagramAdapter.h"

#include <vector>

namespace pyx {

/// Writes to the SLP multicast group, and collects the replies from senders in its ranges. When it stops
/// listening, a second thread walks them up as Ip1DiscoveryDataVisitors and tells Ip1SlpDiscoverer.
class Ip1SlpDiscoveryAdapter : public DatagramAdapter {
public:
    /// "first-last;" for each range; empty for every sender.
    explicit Ip1SlpDiscoveryAdapter(std::string rangesText) : rangesText_(std::move(rangesText)) {}
    ~Ip1SlpDiscoveryAdapter() override { joinThreads(); }

    using DatagramAdapter::doAccept;
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    void stopListening() { closeSocket(); }
    bool isInRanges(std::uint32_t address) const;

private:
    struct Reply {
        Data datagram;
        std::uint32_t sender = 0;
    };

    std::uint32_t receiver() override;
    std::uint32_t receiveReplies();
    void joinThreads();

    const std::string rangesText_;
    std::vector<Reply> replies_; // the receiver's, until its last act starts the reply thread
    Worker<Ip1SlpDiscoveryAdapter> replyThread_{*this, &Ip1SlpDiscoveryAdapter::receiveReplies};
};

} // namespace pyx
