#pragma once

#include "framework/layers/Layers.h"
#include "ip1/connections/scan/http/Ip1WinHttp.h"

namespace pyx {

/// Posts each write to the transport string's HttpPostUrl, and passes the response's body up before the
/// write returns. The write's status is 0, an error code, or an HTTP status other than 200.
class Ip1HttpPostAdapter : public Adapter {
public:
    explicit Ip1HttpPostAdapter(const std::string& transportString);

    using Adapter::doAccept;
    void doAccept(Data&) override {}
    void doAccept(Visitor& visitor) override;
    void doWrite(Data& data) override;
    std::uint32_t doOpen() override;
    /// Waits for a post that is under way.
    std::uint32_t doClose() override;

private:
    std::unique_ptr<Ip1WinHttp> makeClient() const;
    std::uint32_t post(Data& data, Data& response);

    const std::wstring url_;
    const std::wstring userAgent_;
    const std::wstring verb_;
    const std::wstring userName_;
    const std::wstring password_; // for the client alone, never for the log
    const bool acceptAnyCertificate_;
    const bool acceptPermanently_;

    CriticalSection clientLock_;         // a stack is shared by all who ask for the same device
    std::unique_ptr<Ip1WinHttp> client_; // guarded by clientLock_; null while closed
};

} // namespace pyx
