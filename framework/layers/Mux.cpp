#include "framework/layers/Mux.h"

#include "export/common/errors/Exception.h"
#include "export/common/errors/Status.h"
#include "framework/layers/Visitor.h"

namespace pyx {

Connectable* Mux::getSide(std::int32_t side) {
    if (side != sideA)
        throw Win32Exception("Cannot call getSide(B) on a mux", status::notHandled, "", 0);
    return Connectable::getSide(sideA);
}

bool Mux::setSide(std::int32_t side, Connectable* layer) {
    return side == sideA && Connectable::setSide(sideA, layer);
}

void Mux::doAccept(Visitor& visitor) {
    visitor.doAtMux(*this, getSide(sideA));
}

void Mux::passToSideB(Visitor& visitor) {
    ScopedLock lock(fanOutLock_);
    for (Connectable* child : children_) {
        visitor.setLastVisited(this); // the branch before has moved it
        child->doAccept(visitor);
    }
}

void Mux::doWrite(Data& data) {
    ScopedLock lock(fanOutLock_);
    for (Connectable* child : children_)
        child->doWrite(data);
}

std::uint32_t Mux::doOpen() {
    ScopedLock lock(fanOutLock_);
    // Children that an earlier, failed attempt has opened must not count twice: one close ends them all.
    return forEachChild([](Connectable& child) { return child.isOpen() ? status::success : child.open(); });
}

std::uint32_t Mux::doClose() {
    // Not under the lock: closing a child joins its threads, which may be on their way through this mux.
    return forEachChild([](Connectable& child) { return child.close(); });
}

void Mux::addChild(Connectable* child) {
    if (child)
        children_.push_back(child);
}

std::uint32_t Mux::forEachChild(std::uint32_t (*operation)(Connectable&)) {
    std::uint32_t lastFailure = status::success;
    for (Connectable* child : children_) {
        if (const std::uint32_t result = operation(*child))
            lastFailure = result;
    }
    return lastFailure;
}

} // namespace pyx
