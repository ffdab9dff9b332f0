#include "tests/support/Certificates.h"
#include "tests/system/SystemTest.h"

#include <winhttp.h>

#include <future>

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const std::string secure = elements({{"HttpPostSecureFlag", "TRUE"}});

class HttpPost : public SystemTest {
protected:
    Connection connect(const std::string& address, const std::string& more = "") {
        return {module, "scanHttpPost", elements({{"Address", address}}) + more};
    }

    static std::uint32_t post(Connection& connection, std::string_view bytes) {
        return connection.walk("httpPostVisitor", bytes);
    }

    SimulatedDevice server;
};

// First, for those who run all tests in one process: after a post, Wine's WinHTTP holds on to itself.
TEST_F(HttpPost, WinHttpIsLoadedFromTheFirstOpenToTheLastCloseOrTheShutdown) {
    const auto isLoaded = [] { return GetModuleHandleA("winhttp.dll") != nullptr; };
    {
        Connection first = connect(server.address());
        Connection second = connect(server.address6());
        EXPECT_FALSE(isLoaded());
        ASSERT_EQ(first.open(), 0u);
        ASSERT_EQ(second.open(), 0u);
        first.close();
        EXPECT_TRUE(isLoaded());
        second.close();
        EXPECT_FALSE(isLoaded());

        EXPECT_NE(connect("nowhere.test").open(), 0u);
    }
    restart();
    EXPECT_FALSE(isLoaded());

    Connection survivor = connect(server.address());
    ASSERT_EQ(survivor.open(), 0u);
    EXPECT_EQ(connect(server.address6()).open(), 0u);
    EXPECT_EQ(post(survivor, "scan"), 0u);
}

struct Route {
    bool overTls;
    bool overIpv6;
};

class HttpPostRoute : public HttpPost, public testing::WithParamInterface<Route> {};

TEST_P(HttpPostRoute, EachPostArrivesWholeWithItsCredentialsAndItsResponseComesBack) {
    const auto [overTls, overIpv6] = GetParam();
    if (overTls) {
        enableCryptography(registry);
        ASSERT_EQ(CertificateStore("ROOT").addCertificate(certificateOf(server, "authority").get()), 0u);
    }
    server.set({{"credentials", "anna:open sesame"}});
    Connection connection =
        connect(overIpv6 ? server.address6() : server.address(),
                elements({{"HttpPostUserName", "anna"}, {"HttpPostPassword", "open sesame"}}) +
                    (overTls ? secure : ""));
    ASSERT_EQ(connection.open(), 0u);

    std::size_t index = 0;
    for (const std::size_t size : {3, 8, 300'000, 1}) {
        const std::string response = pattern(size, 2);
        server.set({{"httpResponse", response}, {"httpChunked", index % 2}});
        ASSERT_EQ(post(connection, pattern(size)), 0u);

        const auto arrived = server.await("post", index);
        EXPECT_TRUE(arrived.text("data") == pattern(size)) << size;
        EXPECT_EQ(arrived.number("secure"), overTls);
        EXPECT_EQ(arrived.text("header.host"), overIpv6 ? "[" + server.address6() + "]" : server.address());
        EXPECT_TRUE(connection.host.received.all().at(index++) == response) << size;
    }
    EXPECT_EQ(server.count("violation"), 0u);
}

INSTANTIATE_TEST_SUITE_P(, HttpPostRoute,
                         testing::Values(Route{false, false}, Route{false, true}, Route{true, false},
                                         Route{true, true}),
                         [](const auto& route) {
                             return std::string(route.param.overTls ? "Tls" : "Plain") +
                                    (route.param.overIpv6 ? "Ipv6" : "Ipv4");
                         });

TEST_F(HttpPost, TheHostCannotChangeTheVerbTheAgentOrTheUrl) {
    const std::string own = elements(
        {{"HttpVerb", "GET"}, {"HttpUserAgent", "other"}, {"HttpPostUrl", "http://devices.test/elsewhere"}});
    Connection connection = connect(server.address(), own + own + elements({{"HttpPostSecureFlag", "true"}}));
    EXPECT_EQ(connection.top.getName(), "HttpZhkScanBidi");
    ASSERT_EQ(connection.open(), 0u);
    ASSERT_EQ(post(connection, "scan"), 0u);

    const auto arrived = server.await("post");
    EXPECT_EQ(arrived.text("method"), "POST");
    EXPECT_EQ(arrived.text("path"), "/netscan/post");
    EXPECT_EQ(arrived.number("secure"), 0);
    EXPECT_EQ(arrived.text("header.user-agent"), "HttpScanConnection");
    EXPECT_EQ(arrived.text("header.content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(arrived.text("header.accept"), "text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2");
    EXPECT_FALSE(arrived.has("header.authorization"));
    EXPECT_EQ(registry.dword(localKey + "Ip1\\Settings", "HttpConnectTimeout"), 5000u);
}

TEST_F(HttpPost, AStackIsSharedOnlyByCallersWhoAskForTheSameTerms) {
    const std::string anna = elements({{"HttpPostUserName", "anna"}, {"HttpPostPassword", "open sesame"}});
    const Connection first = connect(server.address(), anna);
    const struct {
        const char* what;
        std::string terms;
        bool shared;
    } cases[] = {
        {"the same", anna, true},
        {"the same in other words",
         anna + elements({{"HttpPostSecureFlag", "true"}, {"HttpPostAcceptAnyCertificate", "no"}}), true},
        {"HTTPS", anna + secure, false},
        {"another user", elements({{"HttpPostUserName", "bob"}, {"HttpPostPassword", "open sesame"}}), false},
        {"another password", elements({{"HttpPostUserName", "anna"}, {"HttpPostPassword", "sesame"}}), false},
        {"no user", "", false},
        {"any certificate", anna + elements({{"HttpPostAcceptAnyCertificate", "True"}}), false},
        {"certificates kept", anna + elements({{"HttpPostAcceptCertificatePermanently", "TRUE"}}), false},
    };
    for (const auto& [what, terms, shared] : cases) {
        SCOPED_TRACE(what);
        const Connection second = connect(server.address(), terms);
        EXPECT_EQ(&second.top == &first.top, shared);
        EXPECT_EQ(&Connection(module, "scanHttpPost", elements({{"Address", server.address()}}) + terms).top,
                  &second.top);
    }

    const Connection bidi(module, "bidi", elements({{"Address", server.address()}}));
    EXPECT_EQ(&Connection(module, "bidi", elements({{"Address", server.address()}}) + anna + secure).top,
              &bidi.top);
}

TEST_F(HttpPost, ASecurePostIsSentSecurelyUnderItsOwnNameWhileAPlainOneIsOpen) {
    enableCryptography(registry);
    ASSERT_EQ(CertificateStore("ROOT").addCertificate(certificateOf(server, "authority").get()), 0u);
    server.set({{"credentials", "bob:secret"}});
    Connection plain = connect(server.address(),
                               elements({{"HttpPostUserName", "anna"}, {"HttpPostPassword", "open sesame"}}));
    ASSERT_EQ(plain.open(), 0u);
    Connection tls = connect(
        server.address(), elements({{"HttpPostUserName", "bob"}, {"HttpPostPassword", "secret"}}) + secure);
    ASSERT_EQ(tls.open(), 0u);

    ASSERT_EQ(post(tls, "scan"), 0u);
    const auto arrived = server.await("post");
    EXPECT_EQ(arrived.number("secure"), 1);
    EXPECT_EQ(arrived.text("credentials"), "bob:secret");
}

TEST_F(HttpPost, TheStatusSaysHowEachPostWent) {
    Connection connection = connect(server.address());
    EXPECT_EQ(post(connection, "not yet open"), ERROR_INVALID_HANDLE);
    ASSERT_EQ(connection.open(), 0u);
    EXPECT_EQ(connection.walk("httpPostVisitor"), ERROR_INVALID_PARAMETER);

    Data retried("scan");
    server.set({{"httpStatus", 403}});
    EXPECT_EQ(connection.walk("httpPostVisitor", &retried), 403u);
    EXPECT_EQ(post(connection, ""), 0u);
    server.set({{"httpStatus", 200}, {"httpResponse", ""}});
    EXPECT_EQ(post(connection, "scan"), 0u);
    EXPECT_THAT(connection.host.received.all(), IsEmpty());

    EXPECT_EQ(connection.close(), 0u);
    EXPECT_EQ(connection.write("closed"), ERROR_INVALID_HANDLE);
    ASSERT_EQ(connection.open(), 0u);
    server.set({{"httpResponse", "OK"}});
    EXPECT_EQ(connection.walk("httpPostVisitor", &retried), 0u);
    EXPECT_THAT(connection.host.received.all(), ElementsAre("OK"));
    EXPECT_EQ(server.count("post"), 3u);

    const SimulatedDevice refusing({{"listening", false}});
    Connection refused = connect(refusing.address());
    ASSERT_EQ(refused.open(), 0u);
    EXPECT_EQ(post(refused, "scan"), ERROR_WINHTTP_CANNOT_CONNECT);
}

TEST_F(HttpPost, NothingIsPostedToAServerWhoseCertificateIsNotTrusted) {
    enableCryptography(registry);
    ASSERT_EQ(CertificateStore("ROOT").addCertificate(certificateOf(server, "authority").get()), 0u);
    const SimulatedDevice impostor({{"selfSigned", true}});
    Connection connection = connect(impostor.address(), secure);
    ASSERT_EQ(connection.open(), 0u);

    // Windows says the one, Wine the other.
    EXPECT_THAT(post(connection, "scan"),
                testing::AnyOf(ERROR_WINHTTP_SECURE_FAILURE, ERROR_WINHTTP_SECURE_CHANNEL_ERROR));
    EXPECT_EQ(impostor.count("post"), 0u);
}

TEST_F(HttpPost, AnAddressThatDoesNotResolveCannotBeOpened) {
    for (const std::string& address :
         {std::string("nowhere.test"), std::string(), server.address() + "/x?"}) {
        SCOPED_TRACE(address);
        Connection connection = connect(address);
        EXPECT_NE(connection.open(), 0u);
        EXPECT_EQ(post(connection, "scan"), ERROR_INVALID_HANDLE);
    }
}

TEST_F(HttpPost, ThePasswordIsNowhereInTheLog) {
    registry.turnLogOn();
    restart();
    for (const std::string password : {
             "<HttpPostPassword>sesame</HttpPostPassword>",
             "<HttpPostPassword kind='plain'>sesame</HttpPostPassword>",
             "<HttpPostPassword>a</HttpPostPassword><HttpPostPassword>sesame</HttpPostPassword>",
             "<HttpPostPassword>a</HttpPostPassword><HttpPostPassword>sesame",
             "</HttpPostPassword><HttpPostPassword>a</HttpPostPassword>sesame",
             "<HttpPostPassword>sesame",
         }) {
        Connection connection =
            connect(server.address(), password + elements({{"HttpPostUserName", "anna"}}));
        ASSERT_EQ(connection.open(), 0u);
        ASSERT_EQ(post(connection, "scan"), 0u);
    }

    const std::string log = registry.log();
    EXPECT_THAT(log, HasSubstr("</Address><HttpPostPassword></HttpPostPassword><HttpPostUserName>anna<"));
    EXPECT_THAT(log, HasSubstr("Ip1HttpPostProtocol::doAccept() data: 4f 4b \r\n"));
    EXPECT_THAT(log, Not(HasSubstr("sesame")));
}

TEST_F(HttpPost, ThreadsThatShareAConnectionEachGetTheirPostThrough) {
    Connection connection = connect(server.address());
    ASSERT_EQ(connection.open(), 0u);
    std::vector<std::future<void>> threads;
    for (const std::string bytes : {"a", "bb", "ccc", "dddd"}) {
        threads.push_back(std::async(std::launch::async, [&connection, bytes] {
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(post(connection, bytes), 0u);
        }));
    }
    threads.clear();

    for (const char* bytes : {"a", "bb", "ccc", "dddd"})
        EXPECT_EQ(server.count("post", {{"data", bytes}}), 3u);
    EXPECT_THAT(connection.host.received.all(), testing::Each("OK"));
}

} // namespace
} // namespace pyx::test
