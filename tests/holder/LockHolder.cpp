// Another process of the suite beside the one under test, holding a named lock that both share.
//
//   zt__lock_holder hold NAME let-go|end
//     takes the lock, sets the event "NAME held", and keeps the lock until the event "NAME let go" is set,
//     or for two minutes at most. Then it lets go of it, or ends holding it, which leaves it abandoned.
//   zt__lock_holder bursts NAME COUNT HOLD
//     takes the lock so many times, for HOLD milliseconds each and at once again, as a process that is
//     well and busy does, or until the event "NAME stop" is set. It sets the event "NAME busy" once it has
//     the lock the first time.
//
// The events are the caller's to make.

#include "export/common/system/Owned.h"

#include <cstdlib>
#include <string>

namespace {

constexpr DWORD longestHold = 120000;

pyx::OwnedHandle openEvent(const std::string& name) {
    return pyx::OwnedHandle(OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str()));
}

bool set(const std::string& event) {
    const pyx::OwnedHandle handle = openEvent(event);
    return handle && SetEvent(handle.get());
}

bool take(HANDLE mutex) {
    const DWORD result = WaitForSingleObject(mutex, INFINITE);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string role = argv[1];
    const std::string name = argv[2];
    const pyx::OwnedHandle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
    if (!mutex)
        return 1;

    if (role == "hold" && argc == 4) {
        const pyx::OwnedHandle letGo = openEvent(name + " let go");
        if (!letGo || !take(mutex.get()) || !set(name + " held"))
            return 1;
        WaitForSingleObject(letGo.get(), longestHold);
        if (std::string(argv[3]) == "end")
            ExitProcess(0);
        return ReleaseMutex(mutex.get()) ? 0 : 1;
    }
    if (role == "bursts" && argc == 5) {
        const pyx::OwnedHandle stop = openEvent(name + " stop");
        if (!stop)
            return 1;
        const unsigned long count = std::strtoul(argv[3], nullptr, 10);
        const DWORD hold = std::strtoul(argv[4], nullptr, 10);
        for (unsigned long taken = 0; taken < count && WaitForSingleObject(stop.get(), 0) != WAIT_OBJECT_0;
             ++taken) {
            if (!take(mutex.get()) || (taken == 0 && !set(name + " busy")))
                return 1;
            Sleep(hold);
            ReleaseMutex(mutex.get());
        }
        return 0;
    }
    return 2;
}
