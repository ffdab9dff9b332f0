#include "ip1/connections/teoj/Ip1TeojMux.h"

#include "export/common/log/Log.h"
#include "ip1/connections/core/Ip1Visitor.h"

namespace pyx {

void Ip1TeojMux::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1TeojMux, *this, "Ip1TeojMux::doAccept(v&) ");
}

std::uint32_t Ip1TeojMux::doOpen() {
    LOG_SCOPE(trace, ip1Transport, "Ip1TeojMux::doOpen() calling open");
    std::uint32_t result = status::success;
    if (users_ == 0)
        result = Mux::doOpen();
    else
        LOG_DETAIL(ip1Transport, "Ip1TeojMux::doOpen() NOT calling open");
    ++users_;
    return trace.setResult(result);
}

std::uint32_t Ip1TeojMux::doClose() {
    // With no user at all, an open may have thrown half-way and left some listeners running.
    return users_ > 0 && --users_ > 0 ? status::success : Mux::doClose();
}

} // namespace pyx
