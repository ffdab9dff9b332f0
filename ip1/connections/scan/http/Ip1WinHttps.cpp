#include "ip1/connections/scan/http/Ip1WinHttps.h"

#include "export/common/log/Log.h"

namespace pyx {
namespace {

constexpr char personalStore[] = "MY";

} // namespace

Ip1WinHttps::Ip1WinHttps(const std::wstring& url, std::wstring userName, std::wstring password,
                         DWORD securityFlags, bool acceptPermanently, std::wstring userAgent)
    : Ip1WinHttp(url, std::move(userName), std::move(password), std::move(userAgent)),
      securityFlags_(securityFlags), acceptPermanently_(acceptPermanently) {}

std::uint32_t Ip1WinHttps::prepareRequest() {
    if (const std::uint32_t failure = openRequest(WINHTTP_FLAG_SECURE, true))
        return failure;
    // The URL names the device by its address, which its certificate seldom does.
    const std::uint32_t result =
        setOption(WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_CERT_CN_INVALID);
    if (result != ERROR_SUCCESS)
        LOG_DETAIL(ip1Transport, "Ip1WinHttps::doOpen() SetOption - IGNORE_CERT_CN failed rc=" << result);
    return result;
}

std::uint32_t Ip1WinHttps::handleSendFailure(std::uint32_t error) {
    if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED)
        LOG_DETAIL(ip1Transport,
                   "Ip1WinHttps::doWrite() winHttpSendRequest failed client Authorization required");
    return error == ERROR_WINHTTP_SECURE_FAILURE ? handleUntrustedCertificate() : error;
}

std::uint32_t Ip1WinHttps::handleReceiveFailure(std::uint32_t error) {
    if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED)
        LOG_DETAIL(ip1Transport,
                   "Ip1WinHttps::doWrite() winHttpReceiveResponse failed client Authorization required");
    return Ip1WinHttp::handleReceiveFailure(error);
}

std::uint32_t Ip1WinHttps::handleUntrustedCertificate() {
    if (findServerCertificate()) {
        LOG_DETAIL(ip1Transport, "Ip1WinHttps::doWrite() findServerCertificate found");
        return relaxSecurity(acceptAnyCertificate);
    }
    LOG_DETAIL(ip1Transport,
               "Ip1WinHttps::doWrite() findServerCertificate failed, flags_=" << securityFlags_);

    if (acceptPermanently_) {
        const std::uint32_t result = addServerCertificate();
        LOG_DETAIL(ip1Transport, "Ip1WinHttps::doWrite() addServerCertificate rc=" << result);
        return result == ERROR_SUCCESS ? relaxSecurity(acceptAnyCertificate) : result;
    }
    return securityFlags_ != 0 ? relaxSecurity(securityFlags_) : ERROR_WINHTTP_SECURE_FAILURE;
}

/// For this request only: the next post begins strict again.
std::uint32_t Ip1WinHttps::relaxSecurity(DWORD flags) {
    const std::uint32_t result = setOption(WINHTTP_OPTION_SECURITY_FLAGS, flags);
    if (result != ERROR_SUCCESS)
        LOG_DETAIL(ip1Transport, "Ip1WinHttps::doWrite() SetOption failed rc=" << result);
    return result;
}

bool Ip1WinHttps::findServerCertificate() {
    bool found = false; // also in a store that cannot be opened
    codeOf(
        [&] { found = CertificateStore(personalStore).containsCertificate(getServerCertificate().get()); });
    return found;
}

std::uint32_t Ip1WinHttps::addServerCertificate() {
    return codeOf(
        [this] { return CertificateStore(personalStore).addCertificate(getServerCertificate().get()); });
}

OwnedCertificate Ip1WinHttps::getServerCertificate() {
    PCCERT_CONTEXT certificate = nullptr;
    queryOption(WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, sizeof(PCCERT_CONTEXT));
    return OwnedCertificate(certificate);
}

} // namespace pyx
