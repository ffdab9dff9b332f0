#include "ip1/connections/scan/http/Ip1HttpLibrary.h"

#define BIND_ENTRY(entry) library_.bind(entry, #entry)

namespace pyx {

std::shared_ptr<Ip1HttpLibrary> Ip1HttpLibrary::getInstance() {
    ScopedLock lock(lock_);
    if (!instance_)
        instance_.reset(new Ip1HttpLibrary);
    return instance_;
}

void Ip1HttpLibrary::destroyInstance() {
    ScopedLock lock(lock_);
    instance_.reset();
}

Ip1HttpLibrary::Ip1HttpLibrary() {
    BIND_ENTRY(WinHttpOpen);
    BIND_ENTRY(WinHttpConnect);
    BIND_ENTRY(WinHttpOpenRequest);
    BIND_ENTRY(WinHttpSendRequest);
    BIND_ENTRY(WinHttpReceiveResponse);
    BIND_ENTRY(WinHttpQueryDataAvailable);
    BIND_ENTRY(WinHttpReadData);
    BIND_ENTRY(WinHttpCloseHandle);
    BIND_ENTRY(WinHttpCrackUrl);
    BIND_ENTRY(WinHttpSetStatusCallback);
    BIND_ENTRY(WinHttpSetCredentials);
    BIND_ENTRY(WinHttpSetOption);
    BIND_ENTRY(WinHttpAddRequestHeaders);
    BIND_ENTRY(WinHttpQueryHeaders);
    BIND_ENTRY(WinHttpQueryOption);
    BIND_ENTRY(WinHttpSetTimeouts);
}

} // namespace pyx
