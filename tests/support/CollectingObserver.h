#pragma once

#include "framework/host/Subject.h"
#include "tests/support/Inbox.h"

namespace pyx::test {

/// Keeps what discovery reports. It is attached for as long as it lives.
class CollectingObserver : public Observer {
public:
    explicit CollectingObserver(Subject& subject) : subject_(subject) { subject_.attach(this); }
    ~CollectingObserver() override { subject_.detach(this); }

    using Observer::update;
    void update(const std::string& record) override { records.add(record); }
    void update(Notification& notification) override { notifications.add(notification); }

    Inbox<std::string> records;
    Inbox<Notification> notifications;

private:
    Subject& subject_;
};

} // namespace pyx::test
