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
    accepted_.reset();
    certificateChanged_ = false;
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
    if (certificateChanged_)
        return ERROR_WINHTTP_SECURE_FAILURE;
    if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED)
        LOG_DETAIL(ip1Transport,
                   "Ip1WinHttps::doWrite() winHttpSendRequest failed client Authorization required");
    return error == ERROR_WINHTTP_SECURE_FAILURE ? handleUntrustedCertificate() : error;
}

// Also where a send that was ended from its callback reports success all the same.
std::uint32_t Ip1WinHttps::handleReceiveFailure(std::uint32_t error) {
    if (certificateChanged_)
        return ERROR_WINHTTP_SECURE_FAILURE;
    if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED)
        LOG_DETAIL(ip1Transport,
                   "Ip1WinHttps::doWrite() winHttpReceiveResponse failed client Authorization required");
    return Ip1WinHttp::handleReceiveFailure(error);
}

std::uint32_t Ip1WinHttps::handleUntrustedCertificate() {
    OwnedCertificate presented = getServerCertificate();
    if (findServerCertificate(presented.get())) {
        LOG_DETAIL(ip1Transport, "Ip1WinHttps::doWrite() findServerCertificate found");
        return acceptCertificate(std::move(presented));
    }
    LOG_DETAIL(ip1Transport,
               "Ip1WinHttps::doWrite() findServerCertificate failed, flags_=" << securityFlags_);

    if (acceptPermanently_) {
        const std::uint32_t result = addServerCertificate(presented.get());
        LOG_DETAIL(ip1Transport, "Ip1WinHttps::doWrite() addServerCertificate rc=" << result);
        return result == ERROR_SUCCESS ? acceptCertificate(std::move(presented)) : result;
    }
    return securityFlags_ != 0 ? relaxSecurity(securityFlags_) : ERROR_WINHTTP_SECURE_FAILURE;
}

// Where any certificate is accepted, there is none to hold the server to.
std::uint32_t Ip1WinHttps::acceptCertificate(OwnedCertificate certificate) {
    if (securityFlags_ == 0) {
        if (const std::uint32_t failure =
                setStatusCallback(&onSendingRequest, WINHTTP_CALLBACK_FLAG_SEND_REQUEST))
            return failure;
        accepted_ = std::move(certificate);
    }
    return relaxSecurity(acceptAnyCertificate);
}

/// For this request only: the next post begins strict again.
std::uint32_t Ip1WinHttps::relaxSecurity(DWORD flags) {
    const std::uint32_t result = setOption(WINHTTP_OPTION_SECURITY_FLAGS, flags);
    if (result != ERROR_SUCCESS)
        LOG_DETAIL(ip1Transport, "Ip1WinHttps::doWrite() SetOption failed rc=" << result);
    return result;
}

bool Ip1WinHttps::findServerCertificate(PCCERT_CONTEXT certificate) {
    bool found = false; // also in a store that cannot be opened
    codeOf([&] { found = CertificateStore(personalStore).containsCertificate(certificate); });
    return found;
}

std::uint32_t Ip1WinHttps::addServerCertificate(PCCERT_CONTEXT certificate) {
    return codeOf([&] { return CertificateStore(personalStore).addCertificate(certificate); });
}

OwnedCertificate Ip1WinHttps::getServerCertificate() {
    PCCERT_CONTEXT certificate = nullptr;
    queryOption(WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, sizeof(PCCERT_CONTEXT));
    return OwnedCertificate(certificate);
}

// WinHTTP calls this when the connection for a send is ready, with its server's certificate, and before a
// byte of the request goes out.
void CALLBACK Ip1WinHttps::onSendingRequest(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD) {
    if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && context != 0)
        static_cast<Ip1WinHttps*>(reinterpret_cast<Ip1WinHttp*>(context))->checkServerCertificate();
}

void Ip1WinHttps::checkServerCertificate() {
    if (!accepted_ || isSameCertificate(getServerCertificate().get(), accepted_.get()))
        return;
    LOG_DETAIL(ip1Transport, "Ip1WinHttps::doWrite() the server's certificate is not the one accepted");
    certificateChanged_ = true;
    closeRequest();
}

} // namespace pyx
