#pragma once

#include <string>

namespace pyx {

/// What a post stack is built for, besides its device: HTTP or HTTPS, whom it posts as, and which server
/// certificates it takes. A stack must post for nobody who asked for other terms.
struct HttpPostTerms {
    /// As the transport string asks for them, and as the stack's layers read them.
    static HttpPostTerms of(const std::string& transportString);
    /// Only "TRUE", as it stands, asks for HTTPS.
    static bool isSecure(const std::string& secureFlag) { return secureFlag == "TRUE"; }

    bool secure = false;
    std::string userName;
    std::string password; // to compare, never to log
    bool acceptAnyCertificate = false;
    bool acceptPermanently = false;

    bool operator==(const HttpPostTerms&) const = default;
};

} // namespace pyx
