// Challenge objects: reading challenges, choosing the scheme, signing (checked against the examples
// of the Digest and NTLMv2 protocol documents), and validity after the next response.
#include "net/HttpAuthentication.h"
#include "platform/Base64.h"
#include "platform/Digest.h"

#include <gtest/gtest.h>

namespace {

using platform::net::AuthenticationChallenge;
using platform::net::CredentialDictionary;
using platform::net::HttpAuthentication;
using platform::net::HttpMessage;

HttpMessage challenge(int status, const std::vector<std::string>& values) {
    HttpMessage response = HttpMessage::response(status);
    for (const auto& value : values)
        response.addHeaderField(status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", value);
    return response;
}

HttpMessage get(const std::string& url) {
    return *HttpMessage::request("GET", *platform::net::Url::parse(url));
}

CredentialDictionary account(const std::string& user, const std::string& password,
                             std::optional<std::string> domain = std::nullopt) {
    CredentialDictionary credentials{{platform::net::kHttpAuthenticationUsername, user},
                                     {platform::net::kHttpAuthenticationPassword, password}};
    if (domain) credentials[platform::net::kHttpAuthenticationAccountDomain] = *domain;
    return credentials;
}

// "name=value" pairs of a signed header, for comparison.
std::map<std::string, std::string> parameters(const std::string& header) {
    auto parsed = platform::net::parseAuthenticationChallenges({header});
    std::map<std::string, std::string> out;
    if (parsed.size() == 1)
        for (const auto& [name, value] : parsed[0].parameters) out[name] = value;
    return out;
}

TEST(HttpAuthChallenge, ReadsListsOfChallenges) {
    struct Case {
        std::vector<std::string> values;
        std::vector<std::string> schemes;
        std::string checkScheme, checkName, checkValue;  // one parameter (or token68 with name "")
    };
    const std::vector<Case> cases = {
        {{R"(Basic realm="a, b", charset="UTF-8")"}, {"Basic"}, "Basic", "realm", "a, b"},
        {{"Negotiate, NTLM"}, {"Negotiate", "NTLM"}, "", "", ""},
        {{"NTLM TlRMTVNTUAACAAAA=="}, {"NTLM"}, "NTLM", "", "TlRMTVNTUAACAAAA=="},
        {{"NTLM TlRM/+ab", "Basic realm=x"}, {"NTLM", "Basic"}, "NTLM", "", "TlRM/+ab"},
        {{R"(Newauth realm="apps", type=1, title="Login to \"apps\"", Basic realm="simple")"},
         {"Newauth", "Basic"},
         "Newauth",
         "title",
         R"(Login to "apps")"},
        {{R"(Digest realm = "r" , NONCE="n", Basic realm=x)"}, {"Digest", "Basic"}, "Digest", "nonce", "n"},
        {{", ,Basic realm=x,"}, {"Basic"}, "Basic", "realm", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.front());
        auto parsed = platform::net::parseAuthenticationChallenges(c.values);
        std::vector<std::string> schemes;
        for (const auto& p : parsed) schemes.push_back(p.scheme);
        EXPECT_EQ(schemes, c.schemes);
        for (const auto& p : parsed) {
            if (p.scheme != c.checkScheme) continue;
            if (c.checkName.empty())
                EXPECT_EQ(p.token68, c.checkValue);
            else
                EXPECT_EQ(p.parameter(c.checkName), c.checkValue);
        }
    }
}

TEST(HttpAuthChallenge, TakesTheStrongestSupportedScheme) {
    const std::string digestMd5 = R"(Digest realm="r", nonce="n", algorithm=MD5, qop="auth")";
    const std::string digestSha = R"(Digest realm="r", nonce="n", algorithm=SHA-256, qop="auth,auth-int")";
    struct Case {
        int status;
        std::vector<std::string> offered;
        std::string method;  // "" for no object
        std::string algorithm;
    };
    const std::vector<Case> cases = {
        {401, {"Basic realm=x"}, "Basic", ""},
        {401, {"Basic realm=x", "NTLM"}, "NTLM", ""},
        {401, {"NTLM", digestMd5}, "Digest", "MD5"},
        {401, {digestMd5 + ", " + digestSha}, "Digest", "SHA-256"},
        {401, {R"(Digest realm="r", nonce="n", algorithm=MD5-sess)"}, "Digest", "MD5-sess"},
        {401, {"Negotiate, Basic realm=x"}, "Basic", ""},
        {401, {"Negotiate"}, "", ""},
        {401, {"Bearer realm=x"}, "", ""},
        {401, {R"(Digest realm="r", nonce="n", qop="auth-int")"}, "", ""},
        {401, {R"(Digest realm="r", nonce="n", algorithm=SHA-512-256)"}, "", ""},
        {401, {R"(Digest realm="r")"}, "", ""},  // no nonce
        {401, {}, "", ""},
        {407, {"Basic realm=proxy"}, "Basic", ""},
        {200, {"Basic realm=x"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered.empty() ? "(none)" : c.offered.front());
        auto made = HttpAuthentication::createFromResponse(challenge(c.status, c.offered));
        if (c.method.empty()) {
            EXPECT_FALSE(made);
            continue;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(made->method(), c.method);
        EXPECT_EQ(made->digestAlgorithm(), c.algorithm);
        EXPECT_EQ(made->isProxy(), c.status == 407);
        EXPECT_EQ(made->requiresAccountDomain(), c.method == "NTLM");
        EXPECT_EQ(made->realm().has_value(), c.method != "NTLM");
    }
}

TEST(HttpAuthChallenge, BasicSendsUtf8AndGoesToTheProxyHeaderForAProxy) {
    auto server =
        HttpAuthentication::createFromResponse(challenge(401, {R"(Basic realm="x", charset="UTF-8")"}));
    HttpMessage message = get("http://example.test/");
    ASSERT_TRUE(server->apply(message, account("test", "123\xC2\xA3")));
    EXPECT_EQ(message.headerField("Authorization"), "Basic dGVzdDoxMjPCow==");
    EXPECT_FALSE(server->apply(message, {{platform::net::kHttpAuthenticationUsername, "only a name"}}));

    auto proxy = HttpAuthentication::createFromResponse(challenge(407, {"Basic realm=p"}));
    HttpMessage viaProxy = get("http://example.test/");
    ASSERT_TRUE(proxy->apply(viaProxy, account("Aladdin", "open sesame")));
    EXPECT_EQ(viaProxy.headerField("Proxy-Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_FALSE(viaProxy.headerField("Authorization"));
}

TEST(HttpAuthChallenge, DigestSignsAsTheProtocolExampleAndCountsNonces) {
    const std::string nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
    const std::string opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
    const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    for (auto [algorithm, expected] :
         {std::pair<std::string, std::string>{"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
          {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}}) {
        SCOPED_TRACE(algorithm);
        auto digest = HttpAuthentication::createFromResponse(
            challenge(401, {R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=)" +
                            algorithm + R"(, nonce=")" + nonce + R"(", opaque=")" + opaque + "\""}));
        ASSERT_TRUE(digest);
        HttpMessage message = get("http://www.example.org/dir/index.html");
        digest->setClientNonceForTesting(cnonce);
        ASSERT_TRUE(digest->apply(message, account("Mufasa", "Circle of Life")));
        auto sent = parameters(*message.headerField("Authorization"));
        EXPECT_EQ(sent["username"], "Mufasa");
        EXPECT_EQ(sent["realm"], "http-auth@example.org");
        EXPECT_EQ(sent["uri"], "/dir/index.html");
        EXPECT_EQ(sent["algorithm"], algorithm);
        EXPECT_EQ(sent["nonce"], nonce);
        EXPECT_EQ(sent["nc"], "00000001");
        EXPECT_EQ(sent["cnonce"], cnonce);
        EXPECT_EQ(sent["qop"], "auth");
        EXPECT_EQ(sent["opaque"], opaque);
        EXPECT_EQ(sent["response"], expected);

        ASSERT_TRUE(digest->apply(message, account("Mufasa", "Circle of Life")));
        EXPECT_EQ(parameters(*message.headerField("Authorization"))["nc"], "00000002");
    }
}

TEST(HttpAuthChallenge, NtlmAnswersTheChallengeAsTheProtocolExample) {
    EXPECT_EQ(platform::Digest::hex(platform::net::ntlm::responseKey("User", "Password", "Domain")),
              "0c868a403bfd7a93a3001ef22ef02e3f");

    auto ntlm = HttpAuthentication::createFromResponse(challenge(401, {"NTLM"}));
    ASSERT_TRUE(ntlm);
    HttpMessage message = get("http://server.test/");
    ASSERT_TRUE(ntlm->apply(message, account("User", "Password", "Domain")));
    auto negotiate = platform::base64Decode(message.headerField("Authorization")->substr(5));
    ASSERT_EQ(negotiate.size(), 32u);
    EXPECT_EQ(negotiate[8], 1);

    // The example's challenge: server challenge 0123456789abcdef, target information naming
    // "Domain" and "Server".
    auto utf16 = [](std::string_view text) { return platform::net::ntlm::utf16le(text); };
    std::vector<std::uint8_t> info = {2, 0, 12, 0};
    auto domain = utf16("Domain"), serverName = utf16("Server");
    info.insert(info.end(), domain.begin(), domain.end());
    info.insert(info.end(), {1, 0, 12, 0});
    info.insert(info.end(), serverName.begin(), serverName.end());
    info.insert(info.end(), {0, 0, 0, 0});
    std::vector<std::uint8_t> type2 = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0,
                                       0,   0,   0,   0,   0,   0,   48,  0, 0, 0};
    type2.insert(type2.end(), {0x05, 0x82, 0x88, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef});
    type2.insert(type2.end(), 8, 0);
    type2.insert(type2.end(), {static_cast<std::uint8_t>(info.size()), 0,
                               static_cast<std::uint8_t>(info.size()), 0, 48, 0, 0, 0});
    type2.insert(type2.end(), info.begin(), info.end());
    EXPECT_TRUE(ntlm->isValid(challenge(401, {"NTLM " + platform::base64Encode(type2)})));

    ntlm->setNtlmClientChallengeForTesting(std::vector<std::uint8_t>(8, 0xaa), 0);
    ASSERT_TRUE(ntlm->apply(message, account("User", "Password", "Domain")));
    auto type3 = platform::base64Decode(message.headerField("Authorization")->substr(5));
    ASSERT_GE(type3.size(), 64u);
    auto field = [&](std::size_t at) {
        std::size_t length = type3[at] | type3[at + 1] << 8;
        std::size_t offset = type3[at + 4] | type3[at + 5] << 8;
        return std::vector<std::uint8_t>(type3.begin() + static_cast<long>(offset),
                                         type3.begin() + static_cast<long>(offset + length));
    };
    auto lm = field(12), nt = field(20);
    EXPECT_EQ(platform::Digest::hex(lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(platform::Digest::hex(std::vector<std::uint8_t>(nt.begin(), nt.begin() + 16)),
              "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(field(28), utf16("Domain"));
    EXPECT_EQ(field(36), utf16("User"));
}

TEST(HttpAuthChallenge, ValidityFollowsTheNextResponse) {
    const std::string digest = R"(Digest realm="r", nonce="one", qop="auth")";
    struct Case {
        std::string name;
        std::vector<std::string> first;
        bool sign;
        std::vector<std::string> next;
        bool valid;
        int error;
    };
    const std::vector<Case> cases = {
        {"nothing signed yet", {"Basic realm=x"}, false, {"Basic realm=x"}, true, 0},
        {"Basic refused",
         {"Basic realm=x"},
         true,
         {"Basic realm=x"},
         false,
         platform::net::kHttpAuthenticationBadPassword},
        {"Digest refused",
         {digest},
         true,
         {R"(Digest realm="r", nonce="two", qop="auth")"},
         false,
         platform::net::kHttpAuthenticationBadPassword},
        {"Digest stale",
         {digest},
         true,
         {R"(Digest realm="r", nonce="two", qop="auth", stale=TRUE)"},
         true,
         0},
        {"scheme gone",
         {digest},
         true,
         {"Basic realm=x"},
         false,
         platform::net::kHttpAuthenticationTypeUnsupported},
        {"NTLM without a challenge message",
         {"NTLM"},
         true,
         {"NTLM"},
         false,
         platform::net::kHttpAuthenticationTypeUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = HttpAuthentication::createFromResponse(challenge(401, c.first));
        ASSERT_TRUE(made);
        HttpMessage message = get("http://example.test/a");
        if (c.sign) {
            ASSERT_TRUE(made->apply(message, account("u", "p")));
        }
        int error = 99;
        EXPECT_EQ(made->isValid(challenge(401, c.next), &error), c.valid);
        EXPECT_EQ(error, c.error);
        // A response is weighed once.
        EXPECT_EQ(made->isValid(challenge(401, c.next)), c.valid);
    }

    auto stale = HttpAuthentication::createFromResponse(challenge(401, {digest}));
    HttpMessage message = get("http://example.test/a");
    stale->apply(message, account("u", "p"));
    stale->apply(message, account("u", "p"));
    stale->isValid(challenge(401, {R"(Digest realm="r", nonce="two", qop="auth", stale=true)"}));
    stale->apply(message, account("u", "p"));
    auto sent = parameters(*message.headerField("Authorization"));
    EXPECT_EQ(sent["nonce"], "two");
    EXPECT_EQ(sent["nc"], "00000001");  // a new nonce counts afresh
}

}  // namespace
