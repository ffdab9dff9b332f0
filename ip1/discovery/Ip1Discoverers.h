#pragma once

#include "export/common/threads/KernelObjects.h"
#include "export/common/threads/Singleton.h"
#include "export/common/threads/Thread.h"
#include "framework/host/Discoverer.h"
#include "framework/layers/Layers.h"

#include <list>
#include <map>
#include <set>

namespace pyx {

/// The one discoverer that a host sees. It runs the discovery methods in turn on the host's thread, while
/// a thread of its own refines what they find and tells the observers. Its Discoverer operations never throw.
class Ip1Discoverers : public Discoverer, public Adapter, public Singleton<Ip1Discoverers> {
public:
    /// For start-up. The constructor cannot do it: a host may ask for this object before there is an edition.
    void readSettings();

    /// Discoverers run in the order of adding, go by their names, and are not owned. Both wait for a run
    /// that is under way.
    void addDiscoverer(Discoverer* discoverer);
    void removeDiscoverer(Discoverer* discoverer);

    /// A Win32Exception from a method ends the search, and its code is the result.
    std::uint32_t doDiscover(const std::string& request) override;
    std::uint32_t doDiscoverSpecific(const std::string& request) override;
    std::uint32_t doGetDiscoveryDefaults(std::string& defaults) override;
    /// No further method starts, and nothing more is refined but the device in hand.
    std::uint32_t doCancelDiscovery(const char* request) override;

    /// True from a cancel until the next run begins.
    bool isCancelled() const { return cancelled_; }
    /// For a method's pauses: true as soon as the run is cancelled, false when the time is up without that.
    bool isCancelledWithin(std::uint32_t milliseconds) { return cancel_.wait(milliseconds); }

    /// For any thread. Only a run's first response from each Address counts, and none outside a run.
    void addRawResponse(std::string response);

    /// Empties the list.
    void notifyObservers(std::list<std::string>& records);
    void notifyObservers(Notification& notification);

private:
    void beginRun();
    std::uint32_t runDiscoverers(const std::string& request);
    void stopAccepting();
    void discardResponses();
    std::vector<Discoverer*>::iterator findByName(const Discoverer& discoverer);

    std::uint32_t refine();
    /// Waits for one; false when the run will bring no more.
    bool getNextRawResponse(std::string& response);

    CriticalSection discoveryLock_; // held for a whole run
    CriticalSection cancelLock_;    // held for a whole cancel, which thus cannot reach into the next run
    std::vector<Discoverer*> discoverers_; // read under either of those locks, changed under both
    std::atomic<bool> cancelled_ = false;  // changed under cancelLock_
    Event cancel_{Event::manualReset};     // set while cancelled_
    std::atomic<std::uint32_t> refinerTimeout_ = INFINITE;

    CriticalSection responsesLock_;
    std::atomic<bool> running_ = false;            // cleared under responsesLock_
    std::set<std::string> seen_;                   // guarded by responsesLock_
    std::map<std::string, std::string> unrefined_; // by Address; guarded by responsesLock_
    Event wakeRefiner_{Event::autoReset};

    Worker<Ip1Discoverers> refineThread_{*this, &Ip1Discoverers::refine};
};

} // namespace pyx
