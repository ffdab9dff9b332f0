#pragma once

#include "export/common/threads/Singleton.h"
#include "framework/layers/Layers.h"
#include "ip1/connections/core/OwnedConnection.h"
#include "ip1/connections/print/Ip19400JobHeaderProtocol.h"
#include "ip1/connections/teoj/TeojJobs.h"

namespace pyx {

/// The module's one receiving end for true end of job. It sits above the alert stack, which it opens for
/// the first job and keeps until shutdown, and knows which bidi connection is to hear of which job.
class Ip1TeojSingleton : public Adapter, public Singleton<Ip1TeojSingleton> {
public:
    /// Tells the close at shutdown from that of a layer.
    struct AtShutdown {};

    using Adapter::doAccept;
    void doAccept(Visitor& visitor) override;
    /// As a layer it can be neither opened nor closed.
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    /// Registers a job, whose connection may be null, and tells Ip19400JobHeaderProtocol which listener
    /// its device can reach. Throws if the listeners cannot be opened; the next job then tries again.
    void doOpen(Connectable* connectable, std::uint16_t jobId, const std::string& transportString);
    /// Registers a job for the bidi connection that the host holds to the device, if it holds one, and
    /// gives the listener that the job's header is to name.
    TeojListener registerJob(std::uint16_t jobId, const std::string& device);
    /// Stops listening and forgets all jobs. It waits until a notice in flight has been delivered.
    void doClose(AtShutdown);

    /// The job's connection, or null. It is not deleted while the result lives.
    std::shared_ptr<Connectable> findConnectable(std::uint16_t jobId) { return jobs_.beginNotice(jobId); }
    void removeConnectable(const std::shared_ptr<Connectable>& connectable) { jobs_.withdraw(connectable); }

private:
    /// The device's Address as numeric text, which may take long to look up; empty if there is none.
    static std::string printAddressOf(const std::string& transportString);
    void doOpen(Connectable* connectable, std::uint16_t jobId, const std::string& transportString,
                const std::string& printAddress);
    std::unique_ptr<OwnedConnection> openAlertConnection(const std::string& transportString);
    std::unique_ptr<OwnedConnection> takeAlertConnection();

    TeojJobs jobs_;
    CriticalSection lock_;
    std::unique_ptr<OwnedConnection> alert_; // guarded by lock_; last, since its threads use the others
};

} // namespace pyx
