#include "framework/host/Subject.h"

#include <algorithm>

namespace pyx {

void Subject::attach(Observer* observer) {
    ScopedLock lock(lock_);
    if (observer)
        observers_.push_back(observer);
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
    for (Observer* observer : snapshot()) {
        const bool stillAttached = std::ranges::count(snapshot(), observer) > 0;
        if (stillAttached)
            observer->update(arguments...);
    }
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
