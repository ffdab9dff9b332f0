#include "ip1/connections/scan/http/Ip1WinHttp.h"

#include "export/common/log/Log.h"
#include "export/common/settings/Settings.h"
#include "export/common/text/Text.h"
#include "ip1/connections/scan/http/Url.h"

namespace pyx {
namespace {

constexpr DwordSetting httpConnectTimeout{sections::ip1Settings, "HttpConnectTimeout", 5000};

constexpr const wchar_t* headers[] = {
    L"Content-Type: application/x-www-form-urlencoded",
    L"Accept: text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2",
};

/// As a length: WinHTTP is to work it out.
constexpr auto anyLength = static_cast<DWORD>(-1);

constexpr int maxEmptyReads = 10;
constexpr int maxRepeatedQueries = 3;

std::uint32_t resultOf(bool succeeded) {
    return succeeded ? ERROR_SUCCESS : GetLastError();
}

} // namespace

template <class Function, class... Arguments>
std::uint32_t Ip1WinHttp::callWithRequest(Function function, Arguments... arguments) {
    return request_ ? resultOf(function(request_.get(), arguments...)) : ERROR_INVALID_HANDLE;
}

Ip1WinHttp::Ip1WinHttp(const std::wstring& url, std::wstring userName, std::wstring password,
                       std::wstring userAgent)
    : userName_(std::move(userName)), password_(std::move(password)), userAgent_(std::move(userAgent)),
      connectTimeout_(httpConnectTimeout.read()) {
    if (const std::uint32_t failure = crackUrl(url))
        THROW_WIN32("Ip1WinHttp::Ip1WinHttp Error", failure);
}

Ip1WinHttp::~Ip1WinHttp() {
    close();
    Ip1HttpLibrary::destroyInstance();
}

std::uint32_t Ip1WinHttp::crackUrl(const std::wstring& url) {
    // Wine takes the first colon of an IPv6 address for the start of the port.
    std::wstring plainUrl = url;
    const std::wstring ipv6Host = takeIpv6Host(plainUrl);

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        anyLength;
    if (const std::uint32_t failure =
            resultOf(http_->WinHttpCrackUrl(plainUrl.c_str(), plainUrl.size(), 0, &parts))) {
        LOG_DETAIL(ip1Transport,
                   "Ip1WinHttp::crackUrl() url=" << toNarrowString(url) << " error=" << failure);
        return failure;
    }
    hostName_ = ipv6Host.empty() ? std::wstring(parts.lpszHostName, parts.dwHostNameLength) : ipv6Host;
    path_.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    port_ = parts.nPort;
    return ERROR_SUCCESS;
}

std::uint32_t Ip1WinHttp::doOpen(const std::wstring& verb) {
    close();
    verb_ = verb.empty() ? L"GET" : verb;
    session_.reset(http_->WinHttpOpen(userAgent_.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session_)
        connection_.reset(http_->WinHttpConnect(session_.get(), hostName_.c_str(), port_, 0));
    // What WinHTTP has against the verb or the credentials shows now, not at the first post.
    return connection_ ? prepareRequest() : GetLastError();
}

void Ip1WinHttp::close() {
    request_.reset();
    connection_.reset();
    session_.reset();
}

std::uint32_t Ip1WinHttp::prepareRequest() {
    return openRequest(0, !userName_.empty());
}

std::uint32_t Ip1WinHttp::openRequest(DWORD flags, bool withCredentials) {
    if (!connection_)
        return ERROR_INVALID_HANDLE;
    request_.reset();
    request_.reset(http_->WinHttpOpenRequest(connection_.get(), verb_.c_str(), path_.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request_)
        return GetLastError();

    setOption(WINHTTP_OPTION_CONNECT_TIMEOUT, connectTimeout_);
    for (const wchar_t* header : headers)
        callWithRequest(http_->WinHttpAddRequestHeaders, header, anyLength, WINHTTP_ADDREQ_FLAG_ADD);
    return withCredentials ? setCredentials() : ERROR_SUCCESS;
}

std::uint32_t Ip1WinHttp::setCredentials() {
    const std::uint32_t result =
        callWithRequest(http_->WinHttpSetCredentials, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                        userName_.c_str(), password_.c_str(), nullptr);
    LOG_DETAIL(ip1Transport, getClassName() << "::doOpen() setCredentials rc=" << result);
    // WinHTTP refuses credentials that are incomplete, and the server may well need none.
    return result == ERROR_INVALID_PARAMETER ? ERROR_SUCCESS : result;
}

std::uint32_t Ip1WinHttp::setOption(DWORD option, DWORD value) {
    return callWithRequest(http_->WinHttpSetOption, option, &value, sizeof value);
}

std::uint32_t Ip1WinHttp::queryOption(DWORD option, void* value, DWORD size) {
    return callWithRequest(http_->WinHttpQueryOption, option, value, &size);
}

std::uint32_t Ip1WinHttp::setStatusCallback(WINHTTP_STATUS_CALLBACK callback, DWORD notifications) {
    if (!request_)
        return ERROR_INVALID_HANDLE;
    return http_->WinHttpSetStatusCallback(request_.get(), callback, notifications, 0) ==
                   WINHTTP_INVALID_STATUS_CALLBACK
               ? GetLastError()
               : ERROR_SUCCESS;
}

std::uint32_t Ip1WinHttp::doWrite(Data& data) {
    if (data.isEmpty())
        return ERROR_SUCCESS;
    // A request keeps the length with which it was first sent, so each post needs one of its own.
    if (const std::uint32_t failure = prepareRequest())
        return failure;

    auto* const bytes = const_cast<unsigned char*>(data.getBytes()); // WinHTTP only reads them
    std::uint32_t error = ERROR_SUCCESS;
    for (int sends = 0; sends < maxSends; ++sends) {
        error = callWithRequest(http_->WinHttpSendRequest, nullptr, anyLength, bytes, data.getLength(),
                                data.getLength(), reinterpret_cast<DWORD_PTR>(this));
        if (error) {
            LOG_DETAIL(ip1Transport, getClassName() << "::doWrite() sendRequest failed rc=" << error);
            if (const std::uint32_t failure = handleSendFailure(error))
                return failure;
            continue;
        }

        error = callWithRequest(http_->WinHttpReceiveResponse, nullptr);
        if (!error)
            break;
        logReceiveFailure(error);
        if (const std::uint32_t failure = handleReceiveFailure(error))
            return failure;
    }
    return error;
}

std::uint32_t Ip1WinHttp::handleReceiveFailure(std::uint32_t error) {
    if (error != ERROR_WINHTTP_RESEND_REQUEST)
        return error;
    logReceiveFailure(error); // a doubled line marks a resend
    return ERROR_SUCCESS;
}

void Ip1WinHttp::logReceiveFailure(std::uint32_t error) const {
    LOG_DETAIL(ip1Transport, getClassName() << "::doWrite() winHttpReceiveResponse rc=" << error);
}

std::uint32_t Ip1WinHttp::readResponse(Data& response) {
    DWORD httpStatus = 0;
    DWORD size = sizeof httpStatus;
    if (const std::uint32_t failure =
            callWithRequest(http_->WinHttpQueryHeaders, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            nullptr, &httpStatus, &size, nullptr))
        return failure;
    if (httpStatus == HTTP_STATUS_OK)
        return getResponse(response);
    // A status line without a number gives 0, which would pass for success.
    return httpStatus != 0 ? httpStatus : ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
}

std::uint32_t Ip1WinHttp::getResponse(Data& response) {
    int emptyReads = 0;
    int repeatedQueries = 0;
    std::uint32_t queryFailure = ERROR_SUCCESS; // stands until more data proves it harmless
    while (emptyReads <= maxEmptyReads) {
        DWORD count = 0;
        if (const std::uint32_t failure = callWithRequest(http_->WinHttpQueryDataAvailable, &count)) {
            LOG_DETAIL(ip1Transport, "Ip1WinHttp::getResponse WinHttpQueryDataAvailable() error=" << failure);
            if (response.isEmpty() || ++repeatedQueries > maxRepeatedQueries)
                return failure;
            queryFailure = failure;
            continue;
        }
        if (count == 0)
            return queryFailure;

        const std::uint32_t lengthBefore = response.getLength();
        if (const std::uint32_t failure = readPiece(count, response))
            return failure;
        if (response.getLength() == lengthBefore)
            ++emptyReads;
        else
            queryFailure = ERROR_SUCCESS;
    }
    LOG_DETAIL(ip1Transport,
               "Ip1WinHttp::getResponse() bailing out of read after=" << emptyReads << " attempts");
    return queryFailure;
}

std::uint32_t Ip1WinHttp::readPiece(DWORD count, Data& response) try {
    Bytes buffer(count);
    DWORD read = 0;
    const std::uint32_t result = callWithRequest(http_->WinHttpReadData, buffer.data(), count, &read);
    LOG_DETAIL(ip1Transport,
               "Ip1WinHttp::getResponse() rc=" << result << " read " << read << " bytes out of " << count);
    if (result == ERROR_SUCCESS)
        response.append(buffer.data(), read);
    else
        LOG_DETAIL(ip1Transport, "Ip1WinHttp::getResponse() response=" << bytesToHex(buffer));
    return result;
} catch (const std::bad_alloc&) {
    LOG_DETAIL(ip1Transport, "Ip1WinHttp::getResponse Out of memory");
    return ERROR_NOT_ENOUGH_MEMORY;
}

} // namespace pyx
