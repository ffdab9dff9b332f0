#pragma once

#include "export/common/system/Owned.h"

#include <wincrypt.h>

#include <cstdint>
#include <string>

namespace pyx {

namespace closers {
inline void certificate(PCCERT_CONTEXT certificate) {
    CertFreeCertificateContext(certificate);
}
inline void certificateStore(HCERTSTORE store) {
    CertCloseStore(store, 0);
}
} // namespace closers

using OwnedCertificate = Owned<PCCERT_CONTEXT, closers::certificate>;

/// Whether both are this very certificate, byte for byte. False if either is missing.
bool isSameCertificate(PCCERT_CONTEXT one, PCCERT_CONTEXT other);

/// One of the current user's system stores.
class CertificateStore {
public:
    /// Throws if the store cannot be opened.
    explicit CertificateStore(const std::string& name);

    /// The store's certificate with the same issuer and serial number, if it has one.
    OwnedCertificate findCertificate(PCCERT_CONTEXT certificate) const;
    /// Whether the store holds this very certificate.
    bool containsCertificate(PCCERT_CONTEXT certificate) const;
    /// Succeeds without a second copy if the store holds it already.
    std::uint32_t addCertificate(PCCERT_CONTEXT certificate);

private:
    Owned<HCERTSTORE, closers::certificateStore> store_;
};

} // namespace pyx
