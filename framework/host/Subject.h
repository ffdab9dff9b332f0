#pragma once

#include "export/common/threads/CriticalSection.h"
#include "framework/host/Notification.h"

#include <string>
#include <vector>

// Hosts are compiled against these classes: the virtual operations keep their order.

namespace pyx {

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
    virtual ~Subject() = default;

    virtual void attach(Observer* observer);
    virtual void detach(Observer* observer);
    virtual void updateObservers(Notification& notification);
    virtual void updateObservers(std::uint32_t id, const std::string& text);
    virtual void updateObservers(std::uint32_t id, Data& data);
    virtual void updateObservers(const std::string& text);
    virtual void updateObservers(Data& data);

private:
    template <class... Arguments>
    void notify(Arguments&... arguments);
    std::vector<Observer*> snapshot();

    CriticalSection lock_;
    std::vector<Observer*> observers_; // guarded by lock_
};

} // namespace pyx
