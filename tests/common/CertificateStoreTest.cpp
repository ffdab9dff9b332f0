/*
 * Checks that a certificate store finds exactly the certificate that was added to it.
 */
#include "export/common/security/CertificateStore.h"

#include "tests/support/Certificates.h"
#include "tests/support/ComponentTest.h"

namespace pyx::test {
namespace {

using Certificates = ComponentTest;

TEST_F(Certificates, AStoreKeepsWhatWasAddedAndTakesNoForgeryForIt) {
    enableCryptography(registry);
    auto der = SimulatedDevice({{"selfSigned", true}}).run("certificates").bytes("server");
    const OwnedCertificate genuine = decodeCertificate(der);
    // A certificate's encoding ends with its signature, so this flips one signature bit and leaves
    // every field readable.
    der.back() ^= 1; // same issuer, same serial number
    const OwnedCertificate forged = decodeCertificate(der);
    ASSERT_TRUE(genuine && forged);

    // Each step opens the store anew, so the certificate must outlast the object that added it.
    EXPECT_FALSE(CertificateStore("MY").containsCertificate(genuine.get()));
    EXPECT_EQ(CertificateStore("MY").addCertificate(genuine.get()), 0u);
    // Adding the same certificate twice is no error.
    EXPECT_EQ(CertificateStore("MY").addCertificate(genuine.get()), 0u);
    EXPECT_EQ(CertificateStore("MY").addCertificate(nullptr), ERROR_INVALID_PARAMETER);

    const CertificateStore store("MY");
    EXPECT_TRUE(store.containsCertificate(genuine.get()));
    EXPECT_FALSE(store.containsCertificate(forged.get()));
    EXPECT_FALSE(store.containsCertificate(nullptr));
}

} // namespace
} // namespace pyx::test
