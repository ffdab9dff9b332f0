#pragma once

#include "export/common/text/Data.h"
#include "export/common/threads/Counters.h"
#include "export/common/threads/CriticalSection.h"

#include <cstdint>
#include <string>

namespace pyx {

class Notification;
class Visitor;

/// One layer of a connection. Side A is towards the host, side B towards the device; neither is owned.
/// Data goes down by doWrite and comes up by doAccept, and its status tells how it went.
///
/// Hosts are compiled against this class: the virtual operations keep their order.
class Connectable : public ReferenceCount {
public:
    static constexpr std::int32_t sideA = 0;
    static constexpr std::int32_t sideB = 1;

    Connectable() = default;

    virtual Connectable* getSide(std::int32_t side) { return side == sideA ? sideA_ : sideB_; }
    virtual bool setSide(std::int32_t side, Connectable* layer);
    virtual void doAccept(Notification&) {}
    virtual void doAccept(Data& data);
    virtual void doAccept(Visitor& visitor);
    virtual void passToSideA(Visitor& visitor);
    virtual void passToSideB(Visitor& visitor);
    virtual void doWrite(Data& data);
    virtual std::uint32_t doOpen() { return 0; }
    /// Must be harmless on a layer that is not open, or only half open.
    virtual std::uint32_t doClose() { return 0; }
    virtual void doSetName(const std::string& name) { name_ = name; }
    virtual std::string doGetName() const { return name_; }
    virtual void setTag(std::uint32_t tag) { tag_ = tag; }
    virtual std::uint32_t getTag() const { return tag_; }

    /// Counted, so that users can share a layer: the first open reaches doOpen, the last close doClose.
    /// So does a close without an open, which tidies up after an open that failed half-way.
    std::uint32_t open();
    std::uint32_t close();
    /// Makes up for every close that the layer's users have left out.
    void closeForAll();
    bool isOpen() const { return openCount_.get() > 0; }

    std::string getName() const { return doGetName(); }
    void setName(const std::string& name) { doSetName(name); }

protected:
    /// What layers have in common. Each copes with a side that is not linked.
    std::uint32_t openSideB();
    std::uint32_t closeSideB();
    void passUp(Data& data);
    void passUp(Notification& notification);
    void passDown(Data& data);
    /// Writes `frame`, which is a header followed by the payload, and reports the outcome in the payload's
    /// own terms: the header does not count as written.
    void passDownFramed(Data& payload, Data frame);

    /// Starts a walk from this layer, and gives the visitor's status at its end.
    std::uint32_t walkUp(Visitor& visitor);
    std::uint32_t walkDown(Visitor& visitor);

private:
    Connectable* sideA_ = nullptr;
    Connectable* sideB_ = nullptr;
    std::string name_;
    std::uint32_t tag_ = 0;
    AtomicCounter openCount_;
    CriticalSection openLock_; // a second opener waits until the first has really opened the layer
};

} // namespace pyx
