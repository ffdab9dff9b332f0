#include "framework/layers/Connectable.h"

#include "export/common/errors/Status.h"
#include "framework/layers/Visitor.h"

#include <algorithm>

namespace pyx {

bool Connectable::setSide(std::int32_t side, Connectable* layer) {
    if (side != sideA && side != sideB)
        return false;
    (side == sideA ? sideA_ : sideB_) = layer;
    return true;
}

void Connectable::doAccept(Data& data) {
    data.setStatus(status::notHandled);
}

void Connectable::doAccept(Visitor& visitor) {
    visitor.setStatus(status::notHandled);
}

void Connectable::passToSideA(Visitor& visitor) {
    if (sideA_)
        sideA_->doAccept(visitor);
}

void Connectable::passToSideB(Visitor& visitor) {
    if (sideB_)
        sideB_->doAccept(visitor);
}

void Connectable::doWrite(Data& data) {
    data.setStatus(status::notHandled);
}

std::uint32_t Connectable::open() {
    ScopedLock lock(openLock_);
    const std::uint32_t result = isOpen() ? status::success : doOpen();
    if (result == status::success)
        openCount_.increment();
    return result;
}

std::uint32_t Connectable::close() {
    ScopedLock lock(openLock_);
    return isOpen() && openCount_.decrement() > 0 ? status::success : doClose();
}

void Connectable::closeForAll() {
    // An open or a close under way on another thread ends first, even an open that has not counted yet.
    ScopedLock lock(openLock_);
    while (isOpen())
        close();
}

std::uint32_t Connectable::openSideB() {
    return sideB_ ? sideB_->open() : status::success;
}

std::uint32_t Connectable::closeSideB() {
    return sideB_ ? sideB_->close() : status::success;
}

void Connectable::passUp(Data& data) {
    if (sideA_)
        sideA_->doAccept(data);
}

void Connectable::passUp(Notification& notification) {
    if (sideA_)
        sideA_->doAccept(notification);
}

void Connectable::passDown(Data& data) {
    if (sideB_)
        sideB_->doWrite(data);
    else
        data.setStatus(status::notOpen);
}

void Connectable::passDownFramed(Data& payload, Data frame) {
    const std::uint32_t headerSize = frame.getLength() - payload.getLength();
    passDown(frame);
    payload.setStatus(frame.getStatus());
    payload.setBytesWritten(std::max(frame.getBytesWritten(), headerSize) - headerSize);
}

std::uint32_t Connectable::walkUp(Visitor& visitor) {
    visitor.setLastVisited(this);
    passToSideA(visitor);
    return visitor.getStatus();
}

std::uint32_t Connectable::walkDown(Visitor& visitor) {
    visitor.setLastVisited(this);
    passToSideB(visitor);
    return visitor.getStatus();
}

} // namespace pyx
