/*
 * Starts helper processes that contend for a named lock, and steers them through four named
 * events. A hung holder goes first, and the busy ones start once it has the lock; without a hung
 * one, each busy one must report before the next starts. letGo() ends the hung one's hold, while
 * finish() ends everything and judges the processes by their exit codes.
 */
#include "tests/support/BusyNeighbour.h"

#include "tests/support/TestBed.h"

#include <stdexcept>

namespace pyx::test {
namespace {

OwnedHandle makeEvent(const std::string& name) {
    // One that an earlier neighbour left may still be set.
    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    if (!event || !ResetEvent(event.get()))
        throw std::runtime_error("cannot make the event " + name);
    return event;
}

} // namespace

BusyNeighbour::BusyNeighbour(const std::string& lock, const Neighbours& neighbours)
    : lock_(lock), held_(makeEvent(lock + " held")), letGo_(makeEvent(lock + " let go")),
      busy_(makeEvent(lock + " busy")), stop_(makeEvent(lock + " stop")) {
    const std::string name = " \"" + lock + "\" ";
    try {
        // For a lock L, a hung one that lets go and the default counts, the command lines end in:
        // hold "L" let-go, then: bursts "L" 10000 3.
        if (neighbours.hung) {
            start("hold" + name + (neighbours.hung == Ending::letsGo ? "let-go" : "end"));
            await(held_, "take");
            firstBusy_ = 1;
        }
        // Only now, so that the hung one is the first to have the lock.
        for (int busy = 0; busy < neighbours.busy; ++busy) {
            start("bursts" + name + std::to_string(neighbours.bursts) + " " +
                  std::to_string(neighbours.hold));
            // Behind a hung holder no busy one can get the lock yet, so that wait is left to
            // letGo(). Otherwise the event, which stays set until reset, is cleared so that the
            // next wait does not end on this process's signal.
            if (!neighbours.hung) {
                await(busy_, "begin its bursts on");
                ResetEvent(busy_.get());
            }
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the processes already started
        // are ended here.
        finish();
        throw;
    }
}

void BusyNeighbour::start(const std::string& arguments) {
    std::string commandLine = "\"" + (programFolder() / "zt__lock_holder.exe").string() + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        throw std::runtime_error("cannot start " + commandLine);
    CloseHandle(process.hThread);
    processes_.emplace_back(process.hProcess);
}

void BusyNeighbour::await(const OwnedHandle& event, const std::string& what) const {
    const auto timeout = static_cast<DWORD>(std::chrono::milliseconds(patience).count());
    if (WaitForSingleObject(event.get(), timeout) != WAIT_OBJECT_0)
        throw std::runtime_error("the neighbour did not " + what + " " + lock_);
}

void BusyNeighbour::letGo() {
    SetEvent(letGo_.get());
    await(busy_, "begin its bursts on");
}

bool BusyNeighbour::isBusy() const {
    for (std::size_t busy = firstBusy_; busy < processes_.size(); ++busy) {
        // Only a timeout means that the process still runs.
        if (WaitForSingleObject(processes_[busy].get(), 0) != WAIT_TIMEOUT)
            return false;
    }
    return true;
}

bool BusyNeighbour::finish() {
    SetEvent(letGo_.get());
    SetEvent(stop_.get());
    bool succeeded = true;
    const auto timeout = static_cast<DWORD>(std::chrono::milliseconds(patience).count());
    for (const OwnedHandle& process : processes_) {
        DWORD exitCode = 1;
        if (WaitForSingleObject(process.get(), timeout) != WAIT_OBJECT_0)
            TerminateProcess(process.get(), 1);
        // `succeeded` stands last so that every exit code is still read after a failure.
        succeeded = GetExitCodeProcess(process.get(), &exitCode) && exitCode == 0 && succeeded;
    }
    return succeeded;
}

} // namespace pyx::test
