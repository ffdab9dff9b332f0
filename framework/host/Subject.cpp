#include "framework/host/Subject.h"

#include "export/common/log/Log.h"

#include <algorithm>

namespace pyx {

void Subject::attach(Observer* observer) {
    ScopedLock lock(lock_);
    if (observer)
        codeOf([&] { observers_.push_back(observer); });
}

void Subject::detach(Observer* observer) {
    ScopedLock lock(lock_);
    if (const auto entry = std::ranges::find(observers_, observer); entry != observers_.end())
        observers_.erase(entry);
}

std::vector<Observer*> Subject::snapshot() {
    ScopedLock lock(lock_);
    return observers_;
}

template <class... Arguments>
void Subject::notify(Arguments&... arguments) {
    codeOf([&] {
        for (Observer* observer : snapshot()) {
            const bool stillAttached = std::ranges::count(snapshot(), observer) > 0;
            if (!stillAttached)
                continue;
            if (const std::uint32_t failure = codeOf([&] { observer->update(arguments...); }))
                LOG_ERROR(ip1Discovery, "Observer::update() exception=" << failure);
        }
    });
}

void Subject::updateObservers(Notification& notification) {
    notify(notification);
}

void Subject::updateObservers(std::uint32_t id, const std::string& text) {
    notify(id, text);
}

void Subject::updateObservers(std::uint32_t id, Data& data) {
    notify(id, data);
}

void Subject::updateObservers(const std::string& text) {
    notify(text);
}

void Subject::updateObservers(Data& data) {
    notify(data);
}

} // namespace pyx
