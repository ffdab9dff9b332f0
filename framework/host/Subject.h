#pragma once

#include "export/common/threads/CriticalSection.h"
#include "framework/host/Notification.h"

#include <memory>
#include <string>
#include <vector>

// Hosts are compiled against these classes: the virtual operations keep their order.

namespace pyx {

class Event;

/// The host's ear. Discovery calls the text form with each device record, and the notification form
/// for each device that it refuses.
class Observer {
public:
    virtual ~Observer() = default;

    virtual void update(std::uint32_t /*id*/, const std::string&) {}
    virtual void update(std::uint32_t /*id*/, Data&) {}
    virtual void update(Notification&) {}
    virtual void update(const std::string&) {}
    virtual void update(Data&) {}
};

/// A list of observers, which are called without any lock held and so may attach and detach.
/// Nothing here throws, and an observer that does costs the others nothing.
class Subject {
public:
    Subject();
    virtual ~Subject();

    virtual void attach(Observer* observer);
    /// Returns once the calls to the observer that other threads had under way have returned, so that the
    /// caller may free it. On a thread that is itself calling an observer, of this subject or of any other,
    /// it returns at once: the call it would wait for might be waiting for this very thread.
    virtual void detach(Observer* observer);
    virtual void updateObservers(Notification& notification);
    virtual void updateObservers(std::uint32_t id, const std::string& text);
    virtual void updateObservers(std::uint32_t id, Data& data);
    virtual void updateObservers(const std::string& text);
    virtual void updateObservers(Data& data);

private:
    struct Call {
        Observer* observer;
        std::uint32_t thread;
        std::uint64_t serial;
    };

    template <class... Arguments>
    void notify(Arguments&... arguments);
    std::vector<Observer*> snapshot();
    /// The serial of a call that may now be made, or 0 if the observer has been detached.
    std::uint64_t beginCall(Observer* observer);
    void endCall(std::uint64_t serial);
    void awaitCallsTo(Observer* observer);

    CriticalSection lock_;
    std::vector<Observer*> observers_;       // guarded by lock_
    std::vector<Call> calls_;                // those under way; guarded by lock_
    std::uint64_t lastSerial_ = 0;           // guarded by lock_
    int detaching_ = 0;                      // detaches that wait for a call to end; guarded by lock_
    const std::unique_ptr<Event> callEnded_; // set as a call ends while a detach waits
};

} // namespace pyx
