#pragma once

#include "export/common/security/CertificateStore.h"
#include "tests/support/PrivateRegistry.h"
#include "tests/support/SimulatedDevice.h"

namespace pyx::test {

/// Makes TLS work on a private registry. The certificate stores are then private too, and begin empty,
/// so what one test trusts no other does.
inline void enableCryptography(PrivateRegistry& registry) {
    registry.copyFromMachine("Software\\Microsoft\\Cryptography");
    registry.hideCurrentUser();
}

inline OwnedCertificate decodeCertificate(const std::vector<std::uint8_t>& der) {
    return OwnedCertificate(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), der.size()));
}

/// The certificate of a device's "server", or of the "authority" that signs for devices.
inline OwnedCertificate certificateOf(const SimulatedDevice& device, const std::string& whose) {
    return decodeCertificate(device.run("certificates").bytes(whose));
}

} // namespace pyx::test
