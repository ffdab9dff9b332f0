#include "export/common/security/CertificateStore.h"

#include "export/common/errors/Exception.h"

#include <algorithm>
#include <span>

namespace pyx {
namespace {

std::span<const BYTE> encodingOf(const CERT_CONTEXT& certificate) {
    return {certificate.pbCertEncoded, certificate.cbCertEncoded};
}

} // namespace

bool isSameCertificate(PCCERT_CONTEXT one, PCCERT_CONTEXT other) {
    return one && other && std::ranges::equal(encodingOf(*one), encodingOf(*other));
}

CertificateStore::CertificateStore(const std::string& name) : store_(CertOpenSystemStoreA(0, name.c_str())) {
    if (!store_)
        THROW_LAST_ERROR("Unable to open Certificate store" + name);
}

OwnedCertificate CertificateStore::findCertificate(PCCERT_CONTEXT certificate) const {
    if (!certificate)
        return nullptr;
    return OwnedCertificate(CertFindCertificateInStore(store_.get(), certificate->dwCertEncodingType, 0,
                                                       CERT_FIND_EXISTING, certificate, nullptr));
}

bool CertificateStore::containsCertificate(PCCERT_CONTEXT certificate) const {
    // Not CertCompareCertificate: it looks at issuer and serial number alone, which anybody can copy into
    // a certificate for a key of their own.
    return isSameCertificate(findCertificate(certificate).get(), certificate);
}

std::uint32_t CertificateStore::addCertificate(PCCERT_CONTEXT certificate) {
    if (!certificate)
        return ERROR_INVALID_PARAMETER;
    return CertAddCertificateContextToStore(store_.get(), certificate, CERT_STORE_ADD_USE_EXISTING, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
}

} // namespace pyx
