#pragma once

#include "export/common/text/Data.h"
#include "ip1/connections/scan/http/Ip1HttpLibrary.h"

#include <string>

namespace pyx {

/// Posts to one URL, on the caller's thread and for one thread at a time: doOpen, then doWrite and
/// readResponse for each post. Results are Windows or WinHTTP error codes.
class Ip1WinHttp {
public:
    /// How often one post is sent at most, however often the server asks for it again.
    static constexpr int maxSends = 5;

    /// Throws if WinHTTP is missing or does not understand the URL.
    Ip1WinHttp(const std::wstring& url, std::wstring userName, std::wstring password, std::wstring userAgent);
    virtual ~Ip1WinHttp();

    /// An empty verb is GET. Nothing is sent yet.
    std::uint32_t doOpen(const std::wstring& verb);
    void close();
    /// Sends the data, unless it is empty, and waits for the head of the response.
    std::uint32_t doWrite(Data& data);
    /// Appends the body. An HTTP status other than 200 is the result instead.
    std::uint32_t readResponse(Data& response);

protected:
    /// For the log.
    virtual const char* getClassName() const { return "Ip1WinHttp"; }
    /// Replaces the request by one that is ready to be sent.
    virtual std::uint32_t prepareRequest();
    /// The result with which the post fails, or 0 if it is worth sending again.
    virtual std::uint32_t handleSendFailure(std::uint32_t error) { return error; }
    virtual std::uint32_t handleReceiveFailure(std::uint32_t error);

    std::uint32_t openRequest(DWORD flags, bool withCredentials);
    std::uint32_t setOption(DWORD option, DWORD value);
    std::uint32_t queryOption(DWORD option, void* value, DWORD size);
    /// For the request's `notifications`. The callback's context is this client.
    std::uint32_t setStatusCallback(WINHTTP_STATUS_CALLBACK callback, DWORD notifications);
    /// Ends the request. Closed while WinHTTP gives notice that it is being sent, it does not go out; but
    /// under Wine it does.
    void closeRequest() { request_.reset(); }

private:
    using Handle = std::unique_ptr<void, decltype(&::WinHttpCloseHandle)>;

    std::uint32_t crackUrl(const std::wstring& url);
    std::uint32_t setCredentials();
    void logReceiveFailure(std::uint32_t error) const;
    std::uint32_t getResponse(Data& response);
    std::uint32_t readPiece(DWORD count, Data& response);

    /// Calls WinHTTP with the request as the first argument.
    template <class Function, class... Arguments>
    std::uint32_t callWithRequest(Function function, Arguments... arguments);

    const std::shared_ptr<Ip1HttpLibrary> http_ = Ip1HttpLibrary::getInstance();
    const std::wstring userName_;
    const std::wstring password_; // for WinHTTP alone, never for the log
    const std::wstring userAgent_;
    const DWORD connectTimeout_;
    std::wstring hostName_;
    INTERNET_PORT port_ = 0;
    std::wstring path_;
    std::wstring verb_;
    Handle session_{nullptr, http_->WinHttpCloseHandle};
    Handle connection_{nullptr, http_->WinHttpCloseHandle};
    Handle request_{nullptr, http_->WinHttpCloseHandle};
};

} // namespace pyx
