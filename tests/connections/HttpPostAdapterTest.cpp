/*
 * Posts scans to a simulated device over HTTP and HTTPS and makes chosen WinHTTP calls fail on the
 * way. The adapter calls WinHTTP through a shared table of function pointers; Script replaces an
 * entry with a function that first uses up a queue of errors and then calls the real one. Each
 * make() discards the old adapter and table, so scripts must be filled after it. The HTTPS fixture
 * puts a second set of replacements over the first, to imitate the handshake, the status callback
 * and the certificate that the server shows. Results are read from the status of the write, from
 * what the server received and from how much of a script was used.
 */
#include "ip1/connections/scan/http/Ip1HttpPostAdapter.h"

#include "tests/support/Certificates.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/Module.h"

#include <deque>

namespace pyx::test {
namespace {

using testing::ElementsAre;

// In a script this lets one call through to WinHTTP, so that a later one can be made to fail.
constexpr DWORD pass = ERROR_SUCCESS;
constexpr DWORD broken = ERROR_WINHTTP_CONNECTION_ERROR;
constexpr DWORD resend = ERROR_WINHTTP_RESEND_REQUEST;
constexpr DWORD untrusted = ERROR_WINHTTP_SECURE_FAILURE;
constexpr DWORD clientCertificateNeeded = ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED;

// Fails as a WinHTTP function does, with FALSE and the reason in the thread's last error.
BOOL failWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

/// Stands before an entry of the table. Its next calls fail with `errors`; the rest reach WinHTTP.
template <auto entry>
struct Script {
    // All state is static because a table entry is a plain function pointer and can carry none.
    // Each entry has its own instance of the template, and so its own queue and counter.
    static inline std::remove_reference_t<decltype(std::declval<Ip1HttpLibrary&>().*entry)> real;
    static inline std::deque<DWORD> errors;
    static inline int calls;

    static void install(Ip1HttpLibrary& http) {
        errors.clear();
        calls = 0;
        // The lambda captures nothing, so it converts to the entry's pointer type. Installing
        // twice in the same table would make `real` point to the replacement, and a call would
        // then never end.
        real = std::exchange(http.*entry, [](auto... arguments) { return call(arguments...); });
    }

    static BOOL call(auto... arguments) {
        ++calls;
        // With {pass, broken} the first call reaches WinHTTP, the second fails with `broken`, and
        // from the third on all are real again.
        const DWORD error = errors.empty() ? pass : errors.front();
        if (!errors.empty())
            errors.pop_front();
        return error == pass ? real(arguments...) : failWith(error);
    }
};

using Send = Script<&Ip1HttpLibrary::WinHttpSendRequest>;
using Receive = Script<&Ip1HttpLibrary::WinHttpReceiveResponse>;
using Query = Script<&Ip1HttpLibrary::WinHttpQueryDataAvailable>;
using Read = Script<&Ip1HttpLibrary::WinHttpReadData>;
using SetOption = Script<&Ip1HttpLibrary::WinHttpSetOption>;
using SetCredentials = Script<&Ip1HttpLibrary::WinHttpSetCredentials>;

/// Real posts to a device, with the failures that Wine never reports put in through the table.
class HttpPostAdapter : public ComponentTest {
protected:
    // A table with replaced entries must not be left for the next test.
    ~HttpPostAdapter() override { Ip1HttpLibrary::destroyInstance(); }

    /// Each new adapter gets a fresh table.
    void make(const std::string& scheme, const std::string& more = "") {
        // The old adapter goes first, while the table that it was made with still exists.
        adapter.reset();
        Ip1HttpLibrary::destroyInstance();
        http = Ip1HttpLibrary::getInstance();
        for (const auto install : {Send::install, Receive::install, Query::install, Read::install,
                                   SetOption::install, SetCredentials::install})
            install(*http);
        adapter.emplace(elements({{"HttpPostUrl", scheme + "://" + server.address() + "/netscan/post"}}) +
                        more);
        link({&host, &*adapter});
    }

    std::uint32_t write(std::string_view bytes) {
        Data data(bytes);
        adapter->doWrite(data);
        return data.getStatus();
    }

    SimulatedDevice server{{"selfSigned", true}};
    std::shared_ptr<Ip1HttpLibrary> http;
    RecordingLayer host;
    // Declared after the host and the table, so it is destroyed before them.
    std::optional<Ip1HttpPostAdapter> adapter;
};

TEST_F(HttpPostAdapter, SendsAgainWhenAskedToButNotForEver) {
    make("http");
    ASSERT_EQ(adapter->open(), 0u);
    // Only the send that counts reaches the server.
    http->WinHttpSendRequest = [](auto... arguments) {
        // While Receive still has errors queued, the send only claims success. With two resends
        // queued, the first and second sends are swallowed and the third one goes out, so the
        // server sees a single post.
        return Receive::errors.empty() ? Send::call(arguments...) : TRUE;
    };

    Receive::errors = {resend, resend};
    EXPECT_EQ(write("scan"), 0u);
    EXPECT_EQ(server.await("post").text("data"), "scan");
    EXPECT_EQ(server.await("post").text("method"), "GET"); // for want of a verb
    EXPECT_THAT(host.received.all(), ElementsAre("OK"));

    Receive::errors.assign(100, resend);
    EXPECT_EQ(write("scan"), resend);
    // Each attempt takes one error from the queue, so what is left shows that exactly maxSends
    // attempts were made. The 100 only has to be more than that limit.
    EXPECT_EQ(Receive::errors.size(), 100u - Ip1WinHttp::maxSends);
}

TEST_F(HttpPostAdapter, AResponseThatFailsHalfWayIsAFailure) {
    // The reply "OK" takes two reads of one byte, each after a query. A query that fails before
    // anything was read ends the post at once. One that fails later is tried again: if the rest
    // then comes, the post succeeds; if the queries go on failing or report nothing more, it is a
    // failure, since the reply may have been cut short.
    const struct {
        const char* what;
        std::deque<DWORD> queries, reads;
        DWORD status;
    } cases[] = {
        {"the second read fails", {}, {pass, broken}, broken},
        {"the first query fails", {broken}, {}, broken},
        {"a later query keeps failing", {pass, broken, broken, broken, broken}, {}, broken},
        {"after a failed query there is no more", {pass, pass, broken}, {}, broken},
        {"after a failed query the rest comes", {pass, broken}, {}, 0},
    };
    make("http");
    ASSERT_EQ(adapter->open(), 0u);
    http->WinHttpReadData = [](HINTERNET request, void* buffer, DWORD, DWORD* read) {
        // Goes through Read::call, so that the scripted errors still apply to the shortened reads.
        return Read::call(request, buffer, 1, read); // "OK" comes in two pieces
    };
    for (const auto& [what, queries, reads, status] : cases) {
        Query::errors = queries;
        Read::errors = reads;
        EXPECT_EQ(write("scan"), status) << what;
    }
    // The last case is the one that succeeds, and its reply arrives whole although a query failed
    // between the two bytes.
    EXPECT_EQ(host.received.all().back(), "OK");
}

TEST_F(HttpPostAdapter, GivesUpOnReadsThatBringNothing) {
    make("http");
    ASSERT_EQ(adapter->open(), 0u);
    // The read succeeds but takes nothing, so the same bytes stay available and a loop without a
    // limit would never end.
    http->WinHttpReadData = [](HINTERNET, void*, DWORD, DWORD* read) { return *read = 0, TRUE; };
    EXPECT_EQ(write("scan"), 0u);
    EXPECT_EQ(Query::calls, 11);
}

TEST_F(HttpPostAdapter, AnOpenThatFailedCanBeTriedAgain) {
    make("http", elements({{"HttpPostUserName", "anna"}}));
    // One error only: the first open uses it up, the write in between finds no usable session, and
    // the second open reaches the real function.
    SetCredentials::errors = {ERROR_NOT_ENOUGH_MEMORY};
    EXPECT_EQ(adapter->open(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(write("scan"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(adapter->open(), 0u);

    make("http", elements({{"HttpPostUserName", "anna"}}));
    SetCredentials::errors = {ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER}; // which is no failure
    EXPECT_EQ(adapter->open(), 0u);
    EXPECT_EQ(write("scan"), 0u);
}

/// The same over TLS, with an untrusted certificate reported as Windows does it. The notice that a request is
/// being sent comes before it is sent, and a request that is closed there is not sent.
class HttpsPostAdapter : public HttpPostAdapter {
protected:
    HttpsPostAdapter() {
        enableCryptography(registry);
        // These are borrowed pointers into `certificate`, kept in statics for the replaced
        // functions. They are set for each test, as the last one may have left others there.
        presented = presentedAgain = certificate.get();
        server.set({{"httpKeepAlive", false}}); // Wine shares idle connections among all sessions
    }

    // The replacements go in after make(), which brings a fresh table, and before the adapter
    // opens. Since takesCallbacks is set to true here, a test that wants false must set it after
    // this call.
    void open(const std::string& more = "") {
        make("https", more);
        handshakes = 0;
        notice = nullptr;
        takesCallbacks = true;
        realClose = std::exchange(http->WinHttpCloseHandle, [](HINTERNET handle) {
            // Notes a close of the very request whose notice is running; `sending` is null at all
            // other times.
            closedWhileSending = closedWhileSending || handle == sending;
            return realClose(handle);
        });
        http->WinHttpSetStatusCallback = [](HINTERNET, WINHTTP_STATUS_CALLBACK callback, DWORD notifications,
                                            DWORD_PTR) {
            if (!takesCallbacks)
                return SetLastError(ERROR_NOT_ENOUGH_MEMORY), WINHTTP_INVALID_STATUS_CALLBACK;
            // Returns the callback that was set before, as the real function does, and keeps the
            // new one only if it asked to hear of requests being sent.
            return std::exchange(notice, notifications & WINHTTP_CALLBACK_STATUS_SENDING_REQUEST ? callback
                                                                                                 : nullptr);
        };
        // Wine sends a request that was closed during the notice, so this stands in for both.
        http->WinHttpSendRequest = [](HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID body,
                                      DWORD bodyLength, DWORD totalLength, DWORD_PTR context) {
            ++handshakes;
            sending = request;
            closedWhileSending = false;
            if (notice)
                notice(request, context, WINHTTP_CALLBACK_STATUS_SENDING_REQUEST, nullptr, 0);
            sending = nullptr;
            // The request was closed during its notice, so it ends as cancelled and never reaches
            // the server.
            if (closedWhileSending)
                return failWith(ERROR_WINHTTP_OPERATION_CANCELLED);

            if (Send::call(request, headers, headersLength, body, bodyLength, totalLength, context))
                return TRUE;
            // A failure of the secure channel is turned into the error for an untrusted
            // certificate. For other errors the last error stays as it was.
            return GetLastError() == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ? failWith(untrusted) : FALSE;
        };
        http->WinHttpQueryOption = [](HINTERNET, DWORD option, void* value, DWORD*) {
            // The count starts anew only in open(), so a second post after the same open() is
            // already shown presentedAgain. The context is handed out as a duplicate because the
            // caller frees it.
            const PCCERT_CONTEXT shown = handshakes > 1 ? presentedAgain : presented;
            if (option != WINHTTP_OPTION_SERVER_CERT_CONTEXT || !shown)
                return failWith(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            *static_cast<PCCERT_CONTEXT*>(value) = CertDuplicateCertificateContext(shown);
            return TRUE;
        };
        ASSERT_EQ(adapter->open(), 0u);
    }

    bool isRemembered() const { return CertificateStore("MY").containsCertificate(certificate.get()); }

    const std::string acceptAny = elements({{"HttpPostAcceptAnyCertificate", "true"}});
    const std::string acceptPermanently = elements({{"HttpPostAcceptCertificatePermanently", "True"}});
    const OwnedCertificate certificate = certificateOf(server, "server");
    /// By the server in the first handshake of a post, and in those of its resends.
    static inline PCCERT_CONTEXT presented, presentedAgain;
    static inline bool takesCallbacks;

private:
    static inline int handshakes;
    static inline WINHTTP_STATUS_CALLBACK notice;
    static inline decltype(&::WinHttpCloseHandle) realClose;
    static inline HINTERNET sending;
    static inline bool closedWhileSending;
};

TEST_F(HttpsPostAdapter, AnUnknownCertificateIsTakenOnlyAsFarAsTheUserSays) {
    // "yes" does not switch the setting on, whereas "true" and "True" do in the constants above.
    open(elements({{"HttpPostAcceptAnyCertificate", "yes"}}));
    EXPECT_EQ(write("refused"), untrusted);

    open(acceptAny);
    EXPECT_EQ(write("this once"), 0u);
    EXPECT_EQ(server.await("post", 0).text("data"), "this once");
    EXPECT_FALSE(isRemembered());

    open(acceptPermanently);
    EXPECT_EQ(write("from now on"), 0u);
    EXPECT_EQ(server.count("post", {{"data", "from now on"}}), 1u);
    EXPECT_TRUE(isRemembered());

    // No setting allows the certificate now. It passes because the step before stored it, so the
    // order of these steps matters.
    open();
    EXPECT_EQ(write("known"), 0u);
    // The three accepted posts; the refused one never arrived.
    EXPECT_EQ(server.count("post"), 3u);
}

TEST_F(HttpsPostAdapter, FailuresOfTheHandshakeEndThePost) {
    open(acceptAny);
    Send::errors = {clientCertificateNeeded};
    EXPECT_EQ(write("scan"), clientCertificateNeeded);
    EXPECT_EQ(Send::calls, 1);

    // Accepting any certificate leads to another send, but one that goes on being refused ends
    // after maxSends attempts.
    Send::errors.assign(100, untrusted);
    EXPECT_EQ(write("scan"), untrusted);
    EXPECT_EQ(Send::errors.size(), 100u - Ip1WinHttp::maxSends);

    // The Send script still holds refusals from the step before. They bring this post to the point
    // where it sets the third option, and it must not go on when that fails.
    SetOption::errors = {pass, pass, ERROR_WINHTTP_INVALID_OPTION}; // the one that would relax the checks
    EXPECT_EQ(write("scan"), ERROR_WINHTTP_INVALID_OPTION);

    open(acceptPermanently);
    // The server shows no certificate, so there is none to accept permanently and the post ends
    // unsent.
    presented = nullptr;
    EXPECT_EQ(write("scan"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(server.count("post"), 0u);

    open(acceptAny);
    // Comes after the count of posts because here the send itself succeeds and only the response
    // fails. It is not asked for a second time.
    Receive::errors = {clientCertificateNeeded};
    EXPECT_EQ(write("scan"), clientCertificateNeeded);
    EXPECT_EQ(Receive::calls, 1);
}

// With the checks off, the resend's handshake would take any certificate at all.
TEST_F(HttpsPostAdapter, AResendGoesOnlyToTheCertificateThatWasAccepted) {
    // The server itself keeps its certificate throughout; this one is only what the replaced query
    // reports during a resend.
    const OwnedCertificate another = certificateOf(server, "authority");
    // The cases depend on their order. The first accepts without storing anything; the second
    // stores the device's certificate although its resend is then refused, and the later ones
    // build on that. If the callback cannot be set, the post fails rather than going out
    // unchecked.
    const struct {
        const char* what;
        std::string more;
        PCCERT_CONTEXT shownAgain;
        bool takesCallbacks;
        DWORD status;
    } cases[] = {
        // The store begins empty.
        {"any certificate, and it is another", acceptAny, another.get(), true, 0},
        {"accepted now, and then another", acceptPermanently, another.get(), true, untrusted},
        // From here on the device's certificate is known.
        {"known, and shown again", "", certificate.get(), true, 0},
        {"known, and then another", "", another.get(), true, untrusted},
        {"known, and then none", "", nullptr, true, untrusted},
        {"known, and no way to check the resend", "", certificate.get(), false, ERROR_NOT_ENOUGH_MEMORY},
        {"known, any certificate, and then another", acceptAny, another.get(), true, 0},
    };
    std::size_t posts = 0;
    for (const auto& [what, more, shownAgain, callbacks, status] : cases) {
        SCOPED_TRACE(what);
        open(more);
        // Both are set after open(), which would put takesCallbacks back to true.
        presentedAgain = shownAgain;
        takesCallbacks = callbacks;
        EXPECT_EQ(write(what), status);
        // Adds one for each case that should succeed, so the expected totals run 1, 1, 2, 2, 2, 2,
        // 3.
        posts += status == 0;
        EXPECT_EQ(server.count("post"), posts);
    }
    EXPECT_EQ(server.count("post", {{"data", "known, and shown again"}}), 1u);
}

} // namespace
} // namespace pyx::test
