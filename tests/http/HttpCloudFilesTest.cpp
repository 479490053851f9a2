/*
 * Tests HttpCloudFilesRequest and its container, object and CDN request types against a scripted
 * Cloud Files service reached over loopback. The fixture sets the user, key and authentication
 * address before each test. Most tests then call authenticate, because the factory requests carry
 * the token it stored and are built on the storage and CDN addresses it returned. Requests run
 * synchronously and are checked through their parsed results and through what the service recorded
 * or now holds. The last two tests feed the XML listing parser and the listing date parser
 * directly, with no network.
 */
#include "HttpTesting.h"

#include "http/HttpCloudFilesRequest.h"
#include "support/net/CloudFilesStandIn.h"
#include "support/net/StandInText.h"

using namespace httptesting;

namespace {

// Each test starts with credentials the scripted service accepts and an address pointing at it.
// Authentication itself is left to each test.
class HttpCloudFilesTest : public HttpRequestTest {
protected:
    HttpCloudFilesTest() {
        HttpCloudFilesRequest::setSharedUsername("tester");
        HttpCloudFilesRequest::setApiKey("cloud-files-key");
        HttpCloudFilesRequest::setAuthenticationURL(service_.authenticationURL());
    }
    // Empties the address after each test. The address test shows that an empty address makes
    // authenticate fail without sending anything.
    ~HttpCloudFilesTest() override { HttpCloudFilesRequest::setAuthenticationURL(""); }

    // Builds expected addresses from the storage URL stored by the last authenticate, so it is
    // only meaningful after a successful one.
    std::string storage(std::string_view suffix) const {
        return HttpCloudFilesRequest::storageURL() + std::string(suffix);
    }
    std::string cdn(std::string_view suffix) const {
        return HttpCloudFilesRequest::cdnManagementURL() + std::string(suffix);
    }

    // Runs request synchronously and expects it to succeed with status.
    template <class Request>
    static void run(const std::shared_ptr<Request>& request, int status) {
        request->startSynchronous();
        EXPECT_FALSE(request->error()) << request->error()->debugDescription();
        EXPECT_EQ(request->responseStatusCode(), status) << request->url()->absoluteString();
    }

    // service_ is built from the base fixture's authority_, which already exists because base
    // classes are built first. It in turn is built before the constructor body, which reads its
    // authentication address.
    testsupport::CloudFilesStandIn service_{authority_};
};

std::string header(const HttpRequest& request, std::string_view name) {
    return headerValue(request.requestHeaders(), name).value_or("<none>");
}

// A view over the text's own bytes, with no copy; the text must outlive the span.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TEST_F(HttpCloudFilesTest, AuthenticationKeepsTheTokenAndAddressesTheServiceGave) {
    // Success is reported as no error at all.
    EXPECT_EQ(HttpCloudFilesRequest::authenticate(), std::nullopt);
    EXPECT_EQ(HttpCloudFilesRequest::authToken(), service_.token());
    EXPECT_EQ(HttpCloudFilesRequest::storageURL(), service_.server().url("/v1/AUTH_tester"));
    EXPECT_EQ(HttpCloudFilesRequest::cdnManagementURL(), service_.server().url("/cdn/AUTH_tester"));
    // The first recorded request is the authentication GET, which carries the user and key as
    // headers.
    auto sent = service_.server().requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.header("X-Auth-User"), "tester");
    EXPECT_EQ(sent.header("X-Auth-Key"), "cloud-files-key");

    // A refused key fails and leaves what the last authentication gave.
    HttpCloudFilesRequest::setApiKey("wrong");
    // A second authenticate with a refused key.
    auto error = HttpCloudFilesRequest::authenticate();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kHttpRequestErrorDomain);
    // The service's 401 names no scheme to answer.
    EXPECT_EQ(error->code(), RequestErrorApplyingCredentials);
    // A failed authentication overwrites nothing: the token and storage address from the earlier
    // success remain.
    EXPECT_EQ(HttpCloudFilesRequest::authToken(), service_.token());
    EXPECT_EQ(HttpCloudFilesRequest::storageURL(), service_.server().url("/v1/AUTH_tester"));
}

TEST_F(HttpCloudFilesTest, TheKeyGoesOnlyToAnHttpsAddress) {
    LoopbackHttpServer plain;
    // Three addresses, all refused before any connection: an empty one, a plain-HTTP loopback one,
    // and text that does not parse as a URL.
    for (std::string address : {std::string(), plain.url("/v1.0"), std::string("not a url")}) {
        HttpCloudFilesRequest::setAuthenticationURL(address);
        auto error = HttpCloudFilesRequest::authenticate();
        ASSERT_TRUE(error) << address;
        EXPECT_EQ(error->code(), RequestErrorUnableToCreateRequest) << address;
        // Even the built, unsent request never carries the key header.
        EXPECT_FALSE(HttpCloudFilesRequest::authenticationRequest()->requestHeaders().count("X-Auth-Key"));
    }
    // Neither server saw a request, so the key never left the process.
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(service_.server().requestCount(), 0u);
}

TEST_F(HttpCloudFilesTest, FactoriesSetMethodAddressAndHeaders) {
    // The factories below need the token and addresses from a successful authentication.
    ASSERT_EQ(HttpCloudFilesRequest::authenticate(), std::nullopt);
    using Object = HttpCloudFilesObjectRequest;
    using CDN = HttpCloudFilesCDNRequest;
    struct Case {
        std::shared_ptr<HttpRequest> request;
        std::string method;
        std::string url;
    };
    // Names, paths and listing arguments are escaped: "?", "#" or a space would change the request.
    const Case cases[] = {
        {HttpCloudFilesContainerRequest::accountInfoRequest(), "HEAD", storage("")},
        {HttpCloudFilesContainerRequest::listRequest(), "GET", storage("?format=xml")},
        {HttpCloudFilesContainerRequest::listRequestWithLimit(5, "a b?c"), "GET",
         storage("?format=xml&limit=5&marker=a%20b%3Fc")},
        {HttpCloudFilesContainerRequest::listRequestWithLimit(0, ""), "GET", storage("?format=xml")},
        {HttpCloudFilesContainerRequest::createContainerRequest("my photos#1"), "PUT",
         storage("/my%20photos%231")},
        {HttpCloudFilesContainerRequest::deleteContainerRequest("c"), "DELETE", storage("/c")},
        {Object::containerInfoRequest("c"), "HEAD", storage("/c")},
        {Object::objectInfoRequest("c", "dir/a b?.txt"), "HEAD", storage("/c/dir/a%20b%3F.txt")},
        {Object::listRequestWithContainer("c"), "GET", storage("/c?format=xml")},
        {Object::listRequestWithContainer("c", 0, "", "", "a b"), "GET", storage("/c?format=xml&path=a%20b")},
        {Object::listRequestWithContainer("c", 10, "m&n", "p", "x"), "GET",
         storage("/c?format=xml&limit=10&marker=m%26n&prefix=p&path=x")},
        {Object::getObjectRequestWithContainer("c", "o"), "GET", storage("/c/o")},
        {Object::deleteObjectRequestWithContainer("c", "o"), "DELETE", storage("/c/o")},
        {CDN::containerInfoRequest("c d"), "HEAD", cdn("/c%20d")},
        {CDN::listRequest(), "GET", cdn("?format=xml")},
        {CDN::listRequestWithLimit(3, "x", true), "GET",
         cdn("?format=xml&limit=3&marker=x&enabled_only=true")},
        {CDN::listRequestWithLimit(0, "", false), "GET", cdn("?format=xml")},
        {CDN::putRequestWithContainer("c"), "PUT", cdn("/c")},
        {CDN::postRequestWithContainer("c"), "POST", cdn("/c")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request->requestMethod(), c.method) << c.url;
        EXPECT_EQ(c.request->url()->absoluteString(), c.url);
        EXPECT_EQ(header(*c.request, "X-Auth-Token"), service_.token()) << c.url;
    }

    // On PUT, a time to live of 0 is still sent. A POST that disables delivery sends no X-Ttl. The
    // enable flag is sent as "True" or "False".
    EXPECT_EQ(header(*CDN::putRequestWithContainer("c", 0), "X-Ttl"), "0");
    auto disable = CDN::postRequestWithContainer("c", false, 0);
    EXPECT_EQ(header(*disable, "X-Ttl"), "<none>");
    EXPECT_EQ(header(*disable, "X-CDN-Enabled"), "False");
    auto enable = CDN::postRequestWithContainer("c", true, 600);
    EXPECT_EQ(header(*enable, "X-Ttl"), "600");
    EXPECT_EQ(header(*enable, "X-CDN-Enabled"), "True");

    // Each metadata key is sent under an X-Object-Meta- prefix, and the given digest goes out as
    // the ETag unchanged.
    auto put = Object::putObjectRequestWithContainerObjectData(
        "c", "a/b", "text/plain", bytes("hi"), {{"Color", "red"}}, "49f68a5c8493ec2c0bf489821c21fc3b");
    EXPECT_EQ(put->requestMethod(), "PUT");
    EXPECT_EQ(header(*put, "Content-Type"), "text/plain");
    EXPECT_EQ(header(*put, "X-Object-Meta-Color"), "red");
    EXPECT_EQ(header(*put, "ETag"), "49f68a5c8493ec2c0bf489821c21fc3b");
    auto post = Object::postObjectRequestWithContainer("c", "a/b", {{"Size", "L"}});
    EXPECT_EQ(post->requestMethod(), "POST");
    EXPECT_EQ(header(*post, "X-Object-Meta-Size"), "L");
    // A POST carries only metadata headers and no body.
    EXPECT_FALSE(post->postBody());
}

TEST_F(HttpCloudFilesTest, RoundTripThroughTheService) {
    ASSERT_EQ(HttpCloudFilesRequest::authenticate(), std::nullopt);
    using Object = HttpCloudFilesObjectRequest;
    // The container name contains a space, which every later address must escape.
    run(HttpCloudFilesContainerRequest::createContainerRequest("photos 2011"), 201);

    // From memory, with metadata and the content's digest; from a file, with metadata.
    std::string note = "a note about the trip";
    // The digest is computed from the content itself, so the service's check passes.
    run(Object::putObjectRequestWithContainerObjectData("photos 2011", "notes/trip.txt", "text/plain",
                                                        bytes(note), {{"Author", "Ann"}},
                                                        testsupport::md5Hex(asBytes(note))),
        201);
    writeFile(home_.path() / "beach.jpg", pattern(70000));
    // Uploads from a file path, with an empty digest argument.
    run(Object::putObjectRequestWithContainerFile("photos 2011", "beach.jpg", "image/jpeg",
                                                  (home_.path() / "beach.jpg").string(), {{"Place", "Nice"}},
                                                  ""),
        201);
    // An object value supplies name, type, data and metadata. Its 6 bytes account for the "+ 6" in
    // the totals below.
    HttpCloudFilesObject record;
    record.setName("notes/list.txt");
    record.setContentType("text/plain");
    record.setData(bytes("1. sun"));
    record.metadata()["Author"] = "Bo";
    run(Object::putObjectRequestWithContainer("photos 2011", record), 201);
    EXPECT_EQ(service_.objectContent("photos 2011", "beach.jpg"), pattern(70000));
    EXPECT_EQ(service_.objectMetadata("photos 2011", "notes/trip.txt", "Author"), "Ann");

    // A digest that does not match the content is refused.
    run(Object::putObjectRequestWithContainerObjectData("photos 2011", "bad.txt", "text/plain", bytes("x"),
                                                        {}, "00000000000000000000000000000000"),
        422);
    EXPECT_EQ(service_.objectContent("photos 2011", "bad.txt"), std::nullopt);

    // Listings: account, then the container with limit and marker, then one pseudo-folder.
    auto containers = HttpCloudFilesContainerRequest::listRequest();
    run(containers, 200);
    ASSERT_EQ(containers->containers().size(), 1u);
    EXPECT_EQ(containers->containers()[0].name(), "photos 2011");
    // Three objects: the two notes and the picture, not the refused upload.
    EXPECT_EQ(containers->containers()[0].count(), 3u);
    EXPECT_EQ(containers->containers()[0].bytes(), note.size() + 70000 + 6);
    // With a limit of 2 the first page holds beach.jpg and one more object. Passing the last name
    // as the marker returns the single remaining object.
    auto firstPage = Object::listRequestWithContainer("photos 2011", 2);
    run(firstPage, 200);
    ASSERT_EQ(firstPage->objects().size(), 2u);
    EXPECT_EQ(firstPage->objects()[0].name(), "beach.jpg");
    EXPECT_EQ(firstPage->objects()[0].bytes(), 70000u);
    EXPECT_EQ(firstPage->objects()[0].contentType(), "image/jpeg");
    EXPECT_EQ(firstPage->objects()[0].hash(), testsupport::md5Hex(asBytes(pattern(70000))));
    EXPECT_TRUE(firstPage->objects()[0].lastModified());
    auto secondPage = Object::listRequestWithContainer("photos 2011", 2, firstPage->objects()[1].name());
    run(secondPage, 200);
    ASSERT_EQ(secondPage->objects().size(), 1u);
    EXPECT_EQ(secondPage->objects()[0].name(), "notes/trip.txt");
    // The path argument lists only the "notes" pseudo-folder: its two objects, with trip.txt
    // second.
    auto folder = Object::listRequestWithContainer("photos 2011", 0, "", "", "notes");
    run(folder, 200);
    ASSERT_EQ(folder->objects().size(), 2u);
    EXPECT_EQ(folder->objects()[1].name(), "notes/trip.txt");

    // Head and get: the object and its metadata.
    auto head = Object::objectInfoRequest("photos 2011", "notes/trip.txt");
    run(head, 200);
    // A HEAD answer fills in the name, size, type, hash, metadata and date, but no data.
    auto described = head->object();
    EXPECT_EQ(described.name(), "notes/trip.txt");
    EXPECT_EQ(described.bytes(), note.size());
    EXPECT_EQ(described.contentType(), "text/plain");
    EXPECT_EQ(described.hash(), testsupport::md5Hex(asBytes(note)));
    EXPECT_EQ(described.metadata(), (HttpCloudFilesMetadata{{"Author", "Ann"}}));
    EXPECT_TRUE(described.lastModified());
    EXPECT_TRUE(described.data().empty());
    // The POST replaces the object's metadata rather than adding to it, so the later GET shows
    // Rating and no Author.
    run(Object::postObjectRequestWithContainer("photos 2011", "notes/trip.txt", {{"Rating", "5"}}), 202);
    auto get = Object::getObjectRequestWithContainer("photos 2011", "notes/trip.txt");
    run(get, 200);
    EXPECT_EQ(text(get->object().data()), note);
    EXPECT_EQ(get->object().metadata(), (HttpCloudFilesMetadata{{"Rating", "5"}}));

    // The container and account HEADs answer 204 and report counts and byte totals from headers.
    auto info = Object::containerInfoRequest("photos 2011");
    run(info, 204);
    EXPECT_EQ(info->containerObjectCount(), 3u);
    EXPECT_EQ(info->containerBytesUsed(), note.size() + 70000 + 6);
    auto account = HttpCloudFilesContainerRequest::accountInfoRequest();
    run(account, 204);
    EXPECT_EQ(account->containerCount(), 1u);
    EXPECT_EQ(account->bytesUsed(), note.size() + 70000 + 6);

    // Content delivery: enable with a time to live, read it back (the service's mixed-case headers).
    run(HttpCloudFilesCDNRequest::putRequestWithContainer("photos 2011", 3600), 201);
    auto cdnInfo = HttpCloudFilesCDNRequest::containerInfoRequest("photos 2011");
    run(cdnInfo, 204);
    EXPECT_TRUE(cdnInfo->cdnEnabled());
    EXPECT_EQ(cdnInfo->cdnTTL(), 3600u);
    // The delivery addresses escape the space in the container name.
    EXPECT_EQ(cdnInfo->cdnURI(), "https://cdn.files.test/photos%202011");
    EXPECT_EQ(cdnInfo->cdnSSLURI(), "https://ssl-cdn.files.test/photos%202011");
    // Disabling keeps the time to live, as the listing below still reports 3600.
    run(HttpCloudFilesCDNRequest::postRequestWithContainer("photos 2011", false, 0), 202);
    auto cdnList = HttpCloudFilesCDNRequest::listRequestWithLimit(0, "", false);
    run(cdnList, 200);
    ASSERT_EQ(cdnList->containers().size(), 1u);
    EXPECT_FALSE(cdnList->containers()[0].cdnEnabled());
    EXPECT_EQ(cdnList->containers()[0].ttl(), 3600u);
    // Listing only enabled containers now finds none, since the only container was just disabled.
    auto enabledOnly = HttpCloudFilesCDNRequest::listRequestWithLimit(0, "", true);
    run(enabledOnly, 200);
    EXPECT_TRUE(enabledOnly->containers().empty());

    // Delete: a container with objects stays until they are gone.
    run(HttpCloudFilesContainerRequest::deleteContainerRequest("photos 2011"), 409);
    for (const char* name : {"beach.jpg", "notes/list.txt", "notes/trip.txt"})
        run(Object::deleteObjectRequestWithContainer("photos 2011", name), 204);
    run(HttpCloudFilesContainerRequest::deleteContainerRequest("photos 2011"), 204);
    auto gone = HttpCloudFilesContainerRequest::listRequest();
    run(gone, 200);
    EXPECT_TRUE(gone->containers().empty());
}

// A token the service did not issue gets 401, reported as RequestErrorApplyingCredentials, and no
// containers are parsed from the refusal.
TEST_F(HttpCloudFilesTest, ARequestWithoutTheTokenIsRefused) {
    ASSERT_EQ(HttpCloudFilesRequest::authenticate(), std::nullopt);
    auto request = HttpCloudFilesContainerRequest::listRequest();
    request->addRequestHeader("X-Auth-Token", "stolen");
    request->startSynchronous();
    EXPECT_EQ(request->responseStatusCode(), 401);
    EXPECT_EQ(errorCode(*request), RequestErrorApplyingCredentials);
    EXPECT_TRUE(request->containers().empty());
}

TEST_F(HttpCloudFilesTest, ObjectFromAnAnswerTakesOnlyObjectMetadata) {
    LoopbackHttpServer server(tlsOptions());
    // The answer mixes object metadata with another prefix and uses "Etag" in mixed case, to show
    // which headers the object takes.
    server.on("HEAD", "/v1/AUTH_x/box/box/a.txt", [](const RecordedRequest&) {
        HttpResponse response;
        response.body = "12345";
        return response.header("X-Object-Meta-Color", "red")
            .header("X-Other-Meta-A", "1")
            .header("Etag", "827ccb0eea8a706c4c34a16891f84e7b")
            .header("Content-Type", "text/plain")
            .header("Last-Modified", "Thu, 01 Dec 1994 16:00:00 GMT");
    });
    // A request not made by a factory names its object by what follows the container in the path.
    auto request =
        std::make_shared<HttpCloudFilesObjectRequest>(Url::parse(server.url("/v1/AUTH_x/box/box/a.txt")));
    request->setRequestMethod("HEAD");
    request->setContainerName("box");
    request->startSynchronous();
    auto object = request->object();
    EXPECT_EQ(object.name(), "box/a.txt");
    // Only X-Object-Meta- headers become metadata, with the prefix removed; X-Other-Meta-A is
    // dropped.
    EXPECT_EQ(object.metadata(), (HttpCloudFilesMetadata{{"Color", "red"}}));
    EXPECT_EQ(object.hash(), "827ccb0eea8a706c4c34a16891f84e7b");
    // The size, 5, matches the five-byte body the handler set.
    EXPECT_EQ(object.bytes(), 5u);
    EXPECT_EQ(object.lastModified(), platform::Date(std::chrono::seconds(786297600)));
}

// cdn_enabled counts as true only for exactly "True": "true" and "1" both read as false. A
// document cut short keeps only the containers it completed. One with a document type yields
// nothing. Entities such as &amp; are still decoded.
TEST(HttpCloudFilesListing, FieldsSwitchesAndBrokenDocuments) {
    struct Case {
        const char* document;
        std::vector<std::string> names;
        std::vector<bool> cdnEnabled;
    };
    const Case cases[] = {
        {"<account><container><name>a</name><cdn_enabled>True</cdn_enabled></container>"
         "<container><name>b</name><cdn_enabled>true</cdn_enabled></container>"
         "<container><name>c</name><cdn_enabled>1</cdn_enabled></container></account>",
         {"a", "b", "c"},
         {true, false, false}},
        // Cut short: the complete containers before the error are kept.
        {"<account><container><name>a</name></container><container><name>b</name>", {"a"}, {false}},
        // A document type (and so any entity) is refused before anything is read.
        {"<!DOCTYPE account [<!ENTITY x \"y\">]><account><container><name>&x;</name></container></account>",
         {},
         {}},
        // Elements outside a container, and unknown ones inside, are ignored.
        {"<account><name>z</name><container><name>a &amp; b</name><colour>red</colour></container></account>",
         {"a & b"},
         {false}},
    };
    for (const auto& c : cases) {
        HttpCloudFilesContainerXMLParserDelegate parser;
        parser.parse(bytes(c.document));
        std::vector<std::string> names;
        std::vector<bool> enabled;
        for (const auto& container : parser.containerObjects()) {
            names.push_back(container.name());
            enabled.push_back(container.cdnEnabled());
        }
        EXPECT_EQ(names, c.names) << c.document;
        EXPECT_EQ(enabled, c.cdnEnabled) << c.document;
    }

    // Fills every field the parser reads, including a byte count above 2^32 that must not wrap.
    HttpCloudFilesContainerXMLParserDelegate full;
    full.parse(
        bytes("<account><container><name>n</name><count>7</count><bytes>5000000000</bytes>"
              "<cdn_enabled>True</cdn_enabled><ttl>86400</ttl><cdn_url>https://cdn/n</cdn_url>"
              "<log_retention>True</log_retention><referrer_acl>r</referrer_acl>"
              "<useragent_acl>u</useragent_acl></container></account>"));
    ASSERT_EQ(full.containerObjects().size(), 1u);
    const auto& n = full.containerObjects()[0];
    EXPECT_EQ(n.count(), 7u);
    EXPECT_EQ(n.bytes(), 5000000000u);  // past 32 bits
    EXPECT_EQ(n.ttl(), 86400u);
    EXPECT_EQ(n.cdnURL(), "https://cdn/n");
    EXPECT_TRUE(n.logRetention());
    EXPECT_EQ(n.referrerACL(), "r");
    EXPECT_EQ(n.useragentACL(), "u");
}

// Fractions are kept to whole microseconds. A one-digit hour is accepted. A space instead of "T",
// or an empty string, gives no date.
TEST(HttpCloudFilesListing, DatesOfListings) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    auto base = platform::Date(seconds(1233638792));  // 2009-02-03T05:26:32Z
    struct Case {
        const char* text;
        std::optional<platform::Date> date;
    };
    const Case cases[] = {
        {"2009-02-03T05:26:32.612000", base + microseconds(612000)},
        {"2009-02-03T5:26:32.000000", base},
        // A longer fraction is read to its sixth digit, however long.
        {"2009-02-03T05:26:32.6120009", base + microseconds(612000)},
        {"2009-02-03T05:26:32.61200099999999999999999999999999999999999", base + microseconds(612000)},
        {"2009-02-03T05:26:32.61200099999999999999999999999999999999999Z", std::nullopt},
        // Only the seconds' fraction is shortened, whatever follows it; any other run of digits too
        // long for a field (of any script, after any separator the lenient parse takes) is refused
        // before it reaches the formatter, which dies dividing by ten to the power of its length.
        {"2009-02-03T17:38:59.1111111111111111111111111111111111112-03T17:38:59.1", std::nullopt},
        {"2009-02-03T05:26:32-1111111111111111111111111111111111111111", std::nullopt},
        {"2009-02-03T05:26:32 1111111111111111111111111111111111111111", std::nullopt},
        {"2009-02-03T05:26:32.\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661"
         "\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661"
         "\u0661\u0661\u0661\u0661\u0661\u0661\u0661",
         std::nullopt},
        {"2009-02-03 05:26:32", std::nullopt},
        {"", std::nullopt},
    };
    // dateFromString returns an optional date, so a refused string compares equal to nullopt.
    for (const auto& c : cases) EXPECT_EQ(HttpCloudFilesRequest::dateFromString(c.text), c.date) << c.text;
}
