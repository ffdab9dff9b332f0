#include "ip1/connections/scan/http/HttpPostTerms.h"

#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"

namespace pyx {
namespace {

std::string textOf(const std::string& transportString, const char* variable) {
    return findString(transportString, variable).value_or("");
}

/// "true" in any case.
bool isTrue(const std::string& transportString, const char* variable) {
    return equalsIgnoringCase(textOf(transportString, variable), "TRUE");
}

} // namespace

HttpPostTerms HttpPostTerms::of(const std::string& transportString) {
    return {
        .secure = isSecure(textOf(transportString, vars::httpPostSecureFlag)),
        .userName = textOf(transportString, vars::httpPostUserName),
        .password = textOf(transportString, vars::httpPostPassword),
        .acceptAnyCertificate = isTrue(transportString, vars::httpPostAcceptAnyCertificate),
        .acceptPermanently = isTrue(transportString, vars::httpPostAcceptCertificatePermanently),
    };
}

} // namespace pyx
