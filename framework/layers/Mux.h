#pragma once

#include "framework/layers/Connectable.h"

#include <list>

namespace pyx {

/// One side A over any number of children, which it does not own. What goes down goes to each child in turn.
class Mux : public Connectable {
public:
    /// Throws for side B: ask for the children.
    Connectable* getSide(std::int32_t side) override;
    bool setSide(std::int32_t side, Connectable* layer) override;
    using Connectable::doAccept;
    void doAccept(Data& data) override { passUp(data); }
    void doAccept(Visitor& visitor) override;
    void passToSideB(Visitor& visitor) override;
    void doWrite(Data& data) override;
    /// A child that fails does not stop the others; the result is the last failure.
    std::uint32_t doOpen() override;
    std::uint32_t doClose() override;

    /// For the factory, while nobody else can reach the stack.
    void addChild(Connectable* child);
    std::list<Connectable*> getChildren() const { return children_; }

private:
    std::uint32_t forEachChild(std::uint32_t (*operation)(Connectable&));

    std::list<Connectable*> children_;
    CriticalSection fanOutLock_;
};

} // namespace pyx
