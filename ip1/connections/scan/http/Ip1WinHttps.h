#pragma once

#include "export/common/security/CertificateStore.h"
#include "ip1/connections/scan/http/Ip1WinHttp.h"

#include <atomic>

namespace pyx {

/// Posts over TLS. Most devices sign their own certificates, so one that the system does not trust is still
/// taken if the user has accepted it before, or accepts it now. The checks are then off for the resend,
/// which makes a handshake of its own; so it goes out only if the server shows that certificate again.
class Ip1WinHttps : public Ip1WinHttp {
public:
    static constexpr DWORD acceptAnyCertificate =
        SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
        SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;

    /// An unknown certificate is tried again with `securityFlags`, unless they are 0.
    /// With `acceptPermanently` it goes into the user's personal store.
    Ip1WinHttps(const std::wstring& url, std::wstring userName, std::wstring password, DWORD securityFlags,
                bool acceptPermanently, std::wstring userAgent);

private:
    const char* getClassName() const override { return "Ip1WinHttps"; }
    std::uint32_t prepareRequest() override;
    std::uint32_t handleSendFailure(std::uint32_t error) override;
    std::uint32_t handleReceiveFailure(std::uint32_t error) override;

    std::uint32_t handleUntrustedCertificate();
    /// For the rest of this request.
    std::uint32_t acceptCertificate(OwnedCertificate certificate);
    std::uint32_t relaxSecurity(DWORD flags);
    bool findServerCertificate(PCCERT_CONTEXT certificate);
    std::uint32_t addServerCertificate(PCCERT_CONTEXT certificate);
    OwnedCertificate getServerCertificate();

    static void CALLBACK onSendingRequest(HINTERNET request, DWORD_PTR context, DWORD status, void*, DWORD);
    void checkServerCertificate();

    const DWORD securityFlags_;
    const bool acceptPermanently_;
    // While the checks are off for the request: the only certificate that it may be sent to.
    OwnedCertificate accepted_;
    // Set by the send's callback when it ended the request because the server showed another.
    std::atomic<bool> certificateChanged_ = false;
};

} // namespace pyx
