#include "ip1/entry/factories/Ip1HttpZhkScanConnectionFactory.h"

#include "export/common/log/Log.h"
#include "export/common/text/Elements.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/scan/http/HttpPostTerms.h"
#include "ip1/connections/scan/http/Ip1HttpPostAdapter.h"
#include "ip1/connections/scan/http/Ip1HttpPostProtocol.h"
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {

Ip1HttpZhkScanConnectionFactory::Ip1HttpZhkScanConnectionFactory()
    : Ip1ConnectionFactory(names::httpScanPost, "Ip1HttpZhkScanConnectionFactory") {}

Connectable* Ip1HttpZhkScanConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                     const std::string& transportString) {
    const auto address = resolveAddress(transportString);
    if (!address)
        return nullptr;
    const std::string url = createUrl(transportString, *address);
    LOG_DETAIL(ip1Transport,
               "Ip1HttpZhkScanBidiConnectionFactory::doMake() address=" << *address << " url=" << url);

    // These go in front, where they hold over any number of the same name in the host's text.
    std::string request;
    VariableAccess::setString(request, vars::httpVerb, "POST");
    VariableAccess::setString(request, vars::httpUserAgent, "HttpScanConnection");
    VariableAccess::setString(request, vars::httpPostUrl, url);

    return StackBuilder(names::httpScanPost)
        .top<Ip1HttpPostProtocol>()
        .add<Ip1HttpPostAdapter>(request + transportString)
        .linkTo(upper);
}

void Ip1HttpZhkScanConnectionFactory::doUnMake(Connectable* top) {
    LOG_DETAIL(ip1Transport, "Ip1HttpZhkScanConnectionFactory::doUnmake()");
    Ip1ConnectionFactory::doUnMake(top);
}

std::string Ip1HttpZhkScanConnectionFactory::createUrl(const std::string& transportString,
                                                       const std::string& address) {
    const std::string secure = findString(transportString, vars::httpPostSecureFlag).value_or("");
    LOG_DETAIL(ip1Transport, "Ip1HttpZhkScanConnectionFactory::createUrl() ts="
                                 << withoutValue(transportString, "HttpPostPassword")
                                 << " throwAway=" << secure);

    // A URL without a host could be read as naming this computer, or one called "netscan".
    if (address.empty())
        return "";
    const std::string host = contains(address, ":") ? "[" + address + "]" : address;
    return (HttpPostTerms::isSecure(secure) ? "https://" : "http://") + host + "/netscan/post";
}

} // namespace pyx
