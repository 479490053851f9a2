#include "NetTesting.h"
#include "platform/Base64.h"
#include "support/net/LoopbackProxies.h"

using namespace nettesting;
using testsupport::LeafOptions;

namespace {

// Both fixtures are NetStream under another name, so their tests get the same setup and teardown.
class NetTls : public NetStream {};
class NetProxy : public NetStream {};

}  // namespace

// Every case must fail the handshake with its own reason and send nothing. The same server must
// then answer once validation is off.
TEST_F(NetTls, RefusesCertificatesItCannotTrustUnlessValidationIsOff) {
    Resolver::setOverride("wrong.test", {"127.0.0.1"});
    LeafOptions otherNames;
    otherNames.dnsNames = {"right.test"};
    otherNames.ipAddresses = {};
    LeafOptions expired;
    expired.expired = true;
    struct Case {
        const char* name;
        testsupport::CertificateFiles certificate;
        const char* host;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown CA", authority_.issueUntrusted(), "127.0.0.1", "the certificate's issuer is unknown"},
        {"expired", authority_.issue(expired), "127.0.0.1", "the certificate has expired"},
        {"wrong name", authority_.issue(otherNames), "wrong.test", "the certificate is not for wrong.test"},
        {"wrong address", authority_.issue(otherNames), "127.0.0.1", "the certificate is not for 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer::Options options;
        options.tls = c.certificate;
        LoopbackHttpServer server(options);
        server.on("GET", "/", [](const RecordedRequest&) { return HttpResponse::text(200, "secret"); });
        // The URL uses the case's host in place of the address, so the name in the URL is the one
        // checked against the certificate.
        auto refused = fetch(server.url("/", c.host));
        ASSERT_EQ(refused.errorClass(), StreamErrorClass::Tls);
        EXPECT_EQ(refused.error->failureReason(), c.reason);
        EXPECT_EQ(refused.body, "");
        EXPECT_EQ(server.requestCount(), 0u);  // nothing was sent in the clear either

        FetchOptions unchecked;
        unchecked.tls.validatesCertificate = false;
        EXPECT_EQ(fetch(server.url("/", c.host), unchecked).body, "secret");
    }
}

// The resolver maps every depth under wild.test to loopback, but the certificate's wildcard covers
// only one label.
TEST_F(NetTls, WildcardNamesMatchOneLabel) {
    Resolver::setOverride("*.wild.test", {"127.0.0.1"});
    LeafOptions wildcard;
    wildcard.dnsNames = {"*.wild.test"};
    LoopbackHttpServer server(tlsOptions(wildcard));
    server.on("GET", "/",
              [](const RecordedRequest& r) { return HttpResponse::text(200, *r.header("Host")); });
    auto port = std::to_string(server.port());
    // The Host header the server echoes carries the name used, followed by the port.
    EXPECT_EQ(fetch(server.url("/", "api.wild.test")).body, "api.wild.test:" + port);
    // The name resolves, but two labels before the suffix are more than the wildcard covers, so
    // the handshake fails.
    EXPECT_EQ(fetch(server.url("/", "deeper.api.wild.test")).errorClass(), StreamErrorClass::Tls);
}

TEST_F(NetTls, SendsTheClientCertificateWhenDemanded) {
    LoopbackHttpServer::Options options = tlsOptions();
    // Naming a client CA makes the server demand a client certificate signed by it. The handler
    // returns the certificate's name.
    options.clientCa = authority_.caFile();
    LoopbackHttpServer server(options);
    server.on("GET", "/",
              [](const RecordedRequest& r) { return HttpResponse::text(200, r.clientCertificate); });

    EXPECT_EQ(fetch(server.url("/")).errorClass(), StreamErrorClass::Tls);  // demanded, none given

    LeafOptions client;
    client.commonName = "qv client";
    auto leaf = authority_.issue(client);
    platform::Error error;
    FetchOptions pem;
    // The identity is loaded from the leaf's certificate and key files. On failure, error says
    // why.
    pem.tls.clientIdentity = ClientIdentity::fromPemFiles(leaf.certificateFile, leaf.keyFile, &error);
    ASSERT_TRUE(pem.tls.clientIdentity) << error.debugDescription();
    EXPECT_EQ(fetch(server.url("/"), pem).body, "qv client");

    FetchOptions pkcs12;
    pkcs12.tls.clientIdentity = ClientIdentity::fromPkcs12(
        testsupport::TestCertificateAuthority::pkcs12(leaf, "secret"), "secret", &error);
    ASSERT_TRUE(pkcs12.tls.clientIdentity) << error.debugDescription();
    // The PKCS#12 bundle wraps the same leaf, so both identities must have the same fingerprint.
    EXPECT_EQ(pkcs12.tls.clientIdentity->fingerprint(), pem.tls.clientIdentity->fingerprint());
    EXPECT_EQ(fetch(server.url("/"), pkcs12).body, "qv client");

    // A wrong password fails the load, and the error it leaves is classed as TLS.
    EXPECT_FALSE(ClientIdentity::fromPkcs12(testsupport::TestCertificateAuthority::pkcs12(leaf, "secret"),
                                            "wrong", &error));
    EXPECT_EQ(streamErrorClass(error), StreamErrorClass::Tls);
    auto stranger = authority_.issue();
    // A certificate paired with another leaf's key does not make an identity.
    EXPECT_FALSE(ClientIdentity::fromPem(leaf.certificatePem, stranger.keyPem, &error));  // a key of another
}

// Through an HTTP proxy, the request goes to the proxy with the full URL as its target. The proxy
// credentials travel with it, and the origin never sees them.
TEST_F(NetProxy, ForwardsHttpAndKeepsProxyCredentialsForTheProxy) {
    Resolver::setOverride("origin.test", {"127.0.0.1"});
    LoopbackHttpServer origin;
    origin.on("GET", "/page",
              [](const RecordedRequest& r) { return HttpResponse::text(200, "page " + r.target); });
    testsupport::LoopbackHttpProxy proxy;
    FetchOptions options;
    options.proxy = {ProxySettings::Type::Http, "127.0.0.1", proxy.port()};
    options.headers = {{"Proxy-Authorization", "Basic cHJveHk6cGFzcw=="}};
    auto fetched = fetch(origin.url("/page?q=1", "origin.test"), options);
    EXPECT_EQ(fetched.body, "page /page?q=1");
    auto asked = proxy.requests().at(0);
    // The proxy sees the whole URL, not just the path.
    EXPECT_EQ(asked.target, origin.url("/page?q=1", "origin.test"));  // the absolute form
    EXPECT_EQ(asked.header("Proxy-Authorization"), "Basic cHJveHk6cGFzcw==");
    EXPECT_FALSE(origin.requests().at(0).header("Proxy-Authorization"));
}

// For HTTPS through an HTTP proxy, the stream sends CONNECT with host and port first. A 407 to
// that CONNECT reaches the client as an ordinary finished answer with its body, not as an error.
TEST_F(NetProxy, TunnelsHttpsThroughConnectAndDeliversItsChallenge) {
    Resolver::setOverride("secure.test", {"127.0.0.1"});
    LeafOptions leaf;
    leaf.dnsNames = {"secure.test"};
    LoopbackHttpServer origin(tlsOptions(leaf));
    origin.on("GET", "/",
              [](const RecordedRequest&) { return HttpResponse::text(200, "through the tunnel"); });
    testsupport::LoopbackHttpProxy::Options proxyOptions;
    proxyOptions.requiredAuthorization = "Basic " + platform::base64Encode(std::string_view("user:pass"));
    testsupport::LoopbackHttpProxy proxy(proxyOptions);

    FetchOptions options;
    options.proxy = {ProxySettings::Type::Http, "127.0.0.1", proxy.port()};
    auto challenged = fetch(origin.url("/", "secure.test"), options);
    // The challenge ends the exchange normally, and only an error would give a description here.
    ASSERT_TRUE(challenged.ended) << (challenged.error ? challenged.error->debugDescription() : "");
    EXPECT_EQ(challenged.response->statusCode(), 407);
    EXPECT_EQ(challenged.response->headerField("Proxy-Authenticate"), "Basic realm=\"Loopback Proxy\"");
    EXPECT_EQ(challenged.body, "proxy authentication required");

    // The credentials match the value the proxy requires, so this time the tunnel is opened.
    options.headers = {{"Proxy-Authorization", *proxyOptions.requiredAuthorization}};
    auto tunnelled = fetch(origin.url("/", "secure.test"), options);
    EXPECT_EQ(tunnelled.body, "through the tunnel");
    auto connect = proxy.requests().back();
    EXPECT_EQ(connect.method, "CONNECT");
    // The CONNECT target is the host name from the URL, not the address it resolves to.
    EXPECT_EQ(connect.target, "secure.test:" + std::to_string(origin.port()));
    EXPECT_EQ(connect.header("Proxy-Authorization"), proxyOptions.requiredAuthorization);
    EXPECT_FALSE(origin.requests().at(0).header("Proxy-Authorization"));  // never to the origin
}

// Through SOCKS5, a numeric host is passed as an address and a name is passed as a name for the
// proxy to resolve. Both plain and TLS traffic go through the proxy.
TEST_F(NetProxy, ReachesServersThroughSocks5ByAddressAndByName) {
    Resolver::setOverride("socks-origin.test", {"127.0.0.1"});
    LeafOptions leaf;
    leaf.dnsNames = {"socks-origin.test"};
    LoopbackHttpServer plain;
    LoopbackHttpServer secure(tlsOptions(leaf));
    for (auto* server : {&plain, &secure})
        server->on("GET", "/",
                   [](const RecordedRequest& r) { return HttpResponse::text(200, *r.header("Host")); });
    testsupport::LoopbackSocks5Proxy proxy;
    FetchOptions options;
    options.proxy = {ProxySettings::Type::Socks5, "127.0.0.1", proxy.port()};
    options.headers = {{"Proxy-Authorization", "Basic eDp5"}};

    EXPECT_EQ(fetch(plain.url("/"), options).body, "127.0.0.1:" + std::to_string(plain.port()));
    EXPECT_EQ(fetch(secure.url("/", "socks-origin.test"), options).body,
              "socks-origin.test:" + std::to_string(secure.port()));
    auto targets = proxy.targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].host, "127.0.0.1");
    EXPECT_FALSE(targets[0].byName);
    EXPECT_EQ(targets[1].host, "socks-origin.test");  // resolved by the proxy
    EXPECT_TRUE(targets[1].byName);
    EXPECT_FALSE(plain.requests().at(0).header("Proxy-Authorization"));

    Resolver::setOverride("nowhere.test", {});
    // The proxy cannot reach the unresolvable name, and the failure is classed as a proxy error
    // rather than an unresolved host.
    EXPECT_EQ(fetch("http://nowhere.test/", options).errorClass(), StreamErrorClass::Proxy);
}
