#pragma once

#include "export/common/security/CertificateStore.h"
#include "ip1/connections/scan/http/Ip1WinHttp.h"

namespace pyx {

/// Posts over TLS. Most devices sign their own certificates, so one that the system does not trust is still
/// taken if the user has accepted it before, or accepts it now.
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
    std::uint32_t relaxSecurity(DWORD flags);
    bool findServerCertificate();
    std::uint32_t addServerCertificate();
    OwnedCertificate getServerCertificate();

    const DWORD securityFlags_;
    const bool acceptPermanently_;
};

} // namespace pyx
