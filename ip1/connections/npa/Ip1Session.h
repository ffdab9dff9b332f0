#pragma once

#include "export/common/threads/KernelObjects.h"
#include "framework/commands/AdapterVariables.h"
#include "framework/commands/CommandManager.h"
#include "framework/layers/Layers.h"

#include <atomic>

namespace pyx {

/// The top of the NPA stacks over UDP. Requests enter below it, in visitors, and replies pass through it
/// to the host. Of its own it can ask the device's network adapter whether a printer port speaks NPA.
class Ip1Session : public Session {
public:
    /// Each framing belongs to a family of adapters, and the families keep the NPA mode in different places.
    enum class Framing { npaNt, requestId };

    Ip1Session(std::uint32_t portNumber, Framing framing);

    void doAccept(Notification& notification) override { passUp(notification); }
    void doAccept(Data& data) override;
    void doAccept(Visitor& visitor) override;
    std::uint32_t doOpen() override { return openSideB(); }
    std::uint32_t doClose() override { return closeSideB(); }

    /// True if the adapter gave an answer that could be read.
    bool queryCurrentNpaMode();
    /// 1 if NPA was on when the adapter last spoke of this port, else 0.
    std::uint32_t getPortNpaStatus() const { return npaIsOn_ ? 1 : 0; }

private:
    /// The adapter variable that holds a port's status byte, and the byte's place in it.
    struct StatusLocation {
        AdapterVariableId variable;
        std::uint32_t index = 0;
    };

    static StatusLocation locateStatus(std::uint32_t portNumber, Framing framing);

    OwnedCommand makeNpaModeQuery() const;
    std::vector<Data> ask(const Command& query);
    bool parseNpaModeResponse(std::string answer);
    void setPortNpaStatus(ByteView bytes, std::uint32_t index);

    const StatusLocation statusLocation_;
    std::atomic<bool> npaIsOn_ = false;

    CriticalSection queryLock_; // one query at a time; the receiver never takes it
    CriticalSection lock_;
    const Command* query_ = nullptr; // guarded by lock_; the one under way
    std::vector<Data> replies_;      // guarded by lock_; whatever has answered it

    Event replyArrived_{Event::autoReset};
    std::atomic<bool> replySignalled_ = false; // saves setting the event while it is still set
};

} // namespace pyx
