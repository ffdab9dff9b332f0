#include "ip1/connections/scan/http/Ip1HttpPostAdapter.h"

#include "export/common/log/Log.h"
#include "export/common/text/Text.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/scan/http/HttpPostTerms.h"
#include "ip1/connections/scan/http/Ip1WinHttps.h"
#include "ip1/connections/socket/StreamWrite.h"

namespace pyx {
namespace {

std::wstring wideText(const std::string& transportString, const char* variable) {
    std::wstring text;
    VariableAccess::getWideString(transportString, variable, text, CP_UTF8);
    return text;
}

} // namespace

Ip1HttpPostAdapter::Ip1HttpPostAdapter(const std::string& transportString)
    : url_(wideText(transportString, vars::httpPostUrl)),
      userAgent_(wideText(transportString, vars::httpUserAgent)),
      verb_(wideText(transportString, vars::httpVerb)),
      userName_(wideText(transportString, vars::httpPostUserName)),
      password_(wideText(transportString, vars::httpPostPassword)),
      // As the connection manager reads them, which shares a stack only among callers who ask the same.
      acceptAnyCertificate_(HttpPostTerms::of(transportString).acceptAnyCertificate),
      acceptPermanently_(HttpPostTerms::of(transportString).acceptPermanently) {}

void Ip1HttpPostAdapter::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1HttpPostAdapter, *this);
}

std::uint32_t Ip1HttpPostAdapter::doOpen() {
    LOG_SCOPE(trace, ip1Transport, "Ip1HttpPostAdapter::doOpen()");
    const std::uint32_t result = codeOf([this] {
        auto client = makeClient();
        const std::uint32_t failure = client->doOpen(verb_);
        if (!failure) {
            ScopedLock lock(clientLock_);
            client_ = std::move(client);
        }
        return failure;
    });
    if (result != ERROR_SUCCESS)
        LOG_DETAIL(ip1Transport, "Exception in Ip1HttpPostAdapter::receiver() error = " << result);
    return trace.setResult(result);
}

std::unique_ptr<Ip1WinHttp> Ip1HttpPostAdapter::makeClient() const {
    if (url_.find(L"https:") == std::wstring::npos)
        return std::make_unique<Ip1WinHttp>(url_, userName_, password_, userAgent_);
    return std::make_unique<Ip1WinHttps>(url_, userName_, password_,
                                         acceptAnyCertificate_ ? Ip1WinHttps::acceptAnyCertificate : 0,
                                         acceptPermanently_, userAgent_);
}

std::uint32_t Ip1HttpPostAdapter::doClose() {
    LOG_SCOPE(trace, ip1Transport, "Ip1HttpPostAdapter::doClose()");
    ScopedLock lock(clientLock_);
    client_.reset();
    return ERROR_SUCCESS;
}

void Ip1HttpPostAdapter::doWrite(Data& data) {
    LOG_SCOPE(trace, ip1Transport, "Ip1HttpPostAdapter::doWrite() dataSize=" << data.getLength());
    const std::uint32_t thrown = codeOf([&] {
        Data response;
        data.setStatus(post(data, response));
        if (!response.isEmpty())
            passUp(response);
    });
    if (!thrown)
        return;

    setStreamFailure(data, thrown);
    LOG_DETAIL(ip1Transport, "Ip1HttpPostAdapter::doWrite() dataError=" << data.getStatus());
}

std::uint32_t Ip1HttpPostAdapter::post(Data& data, Data& response) {
    ScopedLock lock(clientLock_);
    if (!client_)
        return ERROR_INVALID_HANDLE;
    // Nothing is sent for an empty Data, so it has no response either.
    const std::uint32_t failure = client_->doWrite(data);
    return failure || data.isEmpty() ? failure : client_->readResponse(response);
}

} // namespace pyx
