#pragma once

#include "export/common/system/BasicDll.h"

#include <winhttp.h>

#include <memory>

namespace pyx {

/// WinHTTP, bound at run time: the module does not link against it, and only posts need it.
///
/// Unlike the other singletons it comes and goes while the module runs, so each user holds a share.
class Ip1HttpLibrary {
public:
    /// Binds the table if need be. If that throws, the next call tries again.
    static std::shared_ptr<Ip1HttpLibrary> getInstance();
    /// The table goes as soon as no user holds it any more.
    static void destroyInstance();

    decltype(&::WinHttpOpen) WinHttpOpen = nullptr;
    decltype(&::WinHttpConnect) WinHttpConnect = nullptr;
    decltype(&::WinHttpOpenRequest) WinHttpOpenRequest = nullptr;
    decltype(&::WinHttpSendRequest) WinHttpSendRequest = nullptr;
    decltype(&::WinHttpReceiveResponse) WinHttpReceiveResponse = nullptr;
    decltype(&::WinHttpQueryDataAvailable) WinHttpQueryDataAvailable = nullptr;
    decltype(&::WinHttpReadData) WinHttpReadData = nullptr;
    decltype(&::WinHttpCrackUrl) WinHttpCrackUrl = nullptr;
    decltype(&::WinHttpCloseHandle) WinHttpCloseHandle = nullptr;
    decltype(&::WinHttpSetStatusCallback) WinHttpSetStatusCallback = nullptr;
    decltype(&::WinHttpSetOption) WinHttpSetOption = nullptr;
    decltype(&::WinHttpSetCredentials) WinHttpSetCredentials = nullptr;
    decltype(&::WinHttpAddRequestHeaders) WinHttpAddRequestHeaders = nullptr;
    decltype(&::WinHttpQueryHeaders) WinHttpQueryHeaders = nullptr;
    decltype(&::WinHttpQueryOption) WinHttpQueryOption = nullptr;
    decltype(&::WinHttpSetTimeouts) WinHttpSetTimeouts = nullptr;

private:
    Ip1HttpLibrary();

    static inline CriticalSection lock_;
    static inline std::shared_ptr<Ip1HttpLibrary> instance_; // guarded by lock_

    BasicDll<DllHandler> library_{"WinHttp.dll"};
};

} // namespace pyx
