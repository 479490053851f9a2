#include "HttpTesting.h"

#include "http/HttpS3BucketRequest.h"
#include "http/HttpS3ServiceRequest.h"
#include "platform/Digest.h"
#include "support/net/ObjectStorageStandIn.h"

using namespace httptesting;

namespace {

class HttpS3Test : public HttpRequestTest {
protected:
    // The static host and shared keys are set before any request is built, because requests read
    // them.
    HttpS3Test() {
        HttpS3Request::setS3Host(service_.host());
        HttpS3Request::setSharedAccessKey(service_.options().accessKey);
        HttpS3Request::setSharedSecretAccessKey(service_.options().secretKey);
    }
    ~HttpS3Test() override {
        HttpS3Request::setS3Host("");
        HttpS3Request::setSharedAccessKey("");
        HttpS3Request::setSharedSecretAccessKey("");
    }

    // Runs request synchronously and expects it to succeed.
    template <class Request>
    static void run(const std::shared_ptr<Request>& request) {
        request->startSynchronous();
        // googletest evaluates the streamed message only when the expectation fails.
        EXPECT_FALSE(request->error()) << request->error()->debugDescription();
    }

    // Built from the base fixture's authority_; base classes are constructed before this member,
    // so authority_ is ready.
    testsupport::ObjectStorageStandIn service_{authority_};
};

// Collects the keys of the listed objects in the order the listing returned them.
std::vector<std::string> keysOf(const HttpS3BucketRequest& listing) {
    std::vector<std::string> keys;
    for (const auto& object : listing.objects()) keys.push_back(object.key());
    return keys;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string header(const HttpRequest& request, std::string_view name) {
    return headerValue(request.requestHeaders(), name).value_or("<none>");
}

// A service with the first host label under domain mapped to a plain server: for answers the
// stand-in does not give.
class PlainService {
public:
    explicit PlainService(std::string body) {
        // Every host under plain.test resolves to loopback, so the bucket-prefixed host
        // "b.plain.test" reaches this server.
        platform::net::Resolver::setOverride("*.plain.test", {"127.0.0.1"});
        // The fallback answers every request, whatever its path, with the same body typed as
        // application/xml.
        server.setFallback(
            [body](const RecordedRequest&) { return HttpResponse::text(200, body, "application/xml"); });
        // The shared host carries this server's port, so requests built afterwards go to it.
        HttpS3Request::setS3Host("plain.test:" + std::to_string(server.port()));
    }
    std::shared_ptr<HttpS3ObjectRequest> request() const {
        auto request = HttpS3ObjectRequest::requestWithBucket("b", "k");
        // The plain server speaks plain HTTP, so the default scheme is overridden.
        request->setRequestScheme("http");
        return request;
    }
    LoopbackHttpServer server;
};

}  // namespace

TEST(HttpS3Signing, PathsAreEscapedForTheService) {
    struct Case {
        std::string key;
        std::string path;
    };
    // An empty key becomes "/", a leading slash is not doubled, the space and each reserved
    // character are percent-encoded, '-', '.', '_' and '/' are kept, and each non-ASCII byte is
    // encoded on its own.
    const Case cases[] = {
        {"", "/"},
        {"a", "/a"},
        {"/already/rooted", "/already/rooted"},
        {"dir/a b.txt", "/dir/a%20b.txt"},
        {":?#[]@!$ &'()*+,;=\"<>%{}|\\^~`",
         "/%3A%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"},
        {"keep-._/", "/keep-._/"},
        {"\xC3\xA9t\xC3\xA9", "/%C3%A9t%C3%A9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpS3Request::stringByURLEncodingForS3Path(c.key), c.path) << c.key;

    // RFC 2202's second HMAC-SHA1 case, in Base64.
    EXPECT_EQ(HttpS3Request::HMACSHA1withKey("Jefe", "what do ya want for nothing?"),
              "7/zfauXrL6LSdBbV8YTfnCWafHk=");
}

TEST(HttpS3Signing, AddressesAndResources) {
    // The host carries a port, which must reappear in every URL after the bucket label.
    HttpS3Request::setS3Host("objects.example:8443");
    struct Case {
        std::shared_ptr<HttpS3Request> request;
        std::string url;
        std::string resource;
    };
    auto listing = HttpS3BucketRequest::requestWithBucket("photos");
    listing->setPrefix("a b");
    listing->setMaxResultCount(10);
    auto everything = HttpS3BucketRequest::requestWithBucket("photos", "acl");
    everything->setPrefix("x&y=z");
    everything->setMarker("m");
    everything->setDelimiter("/");
    everything->setMaxResultCount(70000);  // not cut to 16 bits
    auto plain = HttpS3ObjectRequest::requestWithBucket("photos", "a.jpg");
    plain->setRequestScheme("http");
    // The bucket becomes the first host label, while the canonical resource starts with
    // "/bucket/". A listing with no subresource puts its query straight after the host, while a
    // subresource gives "/?acl". Query parameters appear in the order prefix, marker, delimiter,
    // max-keys, and only the subresource goes into the canonical resource.
    const Case cases[] = {
        {HttpS3ServiceRequest::serviceRequest(), "https://objects.example:8443", "/"},
        {HttpS3BucketRequest::requestWithBucket("photos"), "https://photos.objects.example:8443", "/photos/"},
        {listing, "https://photos.objects.example:8443?prefix=a%20b&max-keys=10", "/photos/"},
        {everything,
         "https://photos.objects.example:8443/?acl&prefix=x%26y%3Dz&marker=m&delimiter=%2F&max-keys=70000",
         "/photos/?acl"},
        {HttpS3ObjectRequest::requestWithBucket("photos", "2011/a b.jpg"),
         "https://photos.objects.example:8443/2011/a%20b.jpg", "/photos/2011/a%20b.jpg"},
        {HttpS3ObjectRequest::requestWithBucket("photos", "a.jpg", "acl"),
         "https://photos.objects.example:8443/a.jpg?acl", "/photos/a.jpg?acl"},
        {HttpS3ObjectRequest::requestWithBucket("photos", ""), "https://photos.objects.example:8443/",
         "/photos/"},
        {plain, "http://photos.objects.example:8443/a.jpg", "/photos/a.jpg"},
    };
    for (const auto& c : cases) {
        // The URL exists only after buildURL, so it is called before url() is read.
        c.request->buildURL();
        ASSERT_TRUE(c.request->url()) << c.url;
        EXPECT_EQ(c.request->url()->absoluteString(), c.url);
        EXPECT_EQ(c.request->canonicalizedResource(), c.resource) << c.url;
    }
    HttpS3Request::setS3Host("");
}

TEST(HttpS3Signing, TextToSignOfPutsAndCopies) {
    auto put = HttpS3ObjectRequest::PUTRequestForData(bytes("hello"), "b", "k");
    put->setDateString("Fri, 4 Mar 2011 12:00:00 +0000");
    put->setMimeType("text/plain");
    put->setAccessPolicy("public-read");
    // The text to sign has these lines in order: the method, an empty line, the content type, the
    // date, the given amz headers, and the resource.
    EXPECT_EQ(put->stringToSignForHeaders("x-amz-acl:public-read\n", put->canonicalizedResource()),
              "PUT\n\ntext/plain\nFri, 4 Mar 2011 12:00:00 +0000\nx-amz-acl:public-read\n/b/k");
    // Setting the mime type also sets the Content-Type request header.
    EXPECT_EQ(header(*put, "Content-Type"), "text/plain");

    auto copy = HttpS3ObjectRequest::COPYRequestFromBucket("from", "old name", "b", "k");
    copy->setDateString("Fri, 4 Mar 2011 12:00:00 +0000");
    copy->setStorageClass("COLD");
    auto headers = copy->S3Headers();
    // The copy source is written as the source bucket, a slash and the escaped key, and the
    // storage class becomes its own header.
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"x-amz-copy-source", "from/old%20name"},
                                                           {"x-amz-storage-class", "COLD"}}));
    EXPECT_EQ(copy->stringToSignForHeaders("h\n", copy->canonicalizedResource()),
              "PUT\n\n\nFri, 4 Mar 2011 12:00:00 +0000\nh\n/b/k");
    // A copy sends no body, so its content-type line is empty and no Content-Type header is set.
    EXPECT_EQ(header(*copy, "Content-Type"), "<none>");

    auto get = HttpS3ObjectRequest::requestWithBucket("b", "k");
    get->setDateString("D");
    EXPECT_EQ(get->stringToSignForHeaders("", "/b/k"), "GET\n\n\nD\n/b/k");
    // With no mime type set, a request reports application/octet-stream.
    EXPECT_EQ(get->mimeType(), "application/octet-stream");

    // Dates in the forms of requests and of answers.
    auto instant = platform::Date(std::chrono::seconds(1299240000));  // 2011-03-04T12:00:00Z
    EXPECT_EQ(HttpS3Request::S3RequestDateFormatter().stringFromDate(instant),
              "Fri, 4 Mar 2011 12:00:00 +0000");
    EXPECT_EQ(HttpS3Request::S3ResponseDateFormatter().dateFromString("2011-03-04T12:00:00.000Z"), instant);
    // The response formatter needs the milliseconds field; without it the string does not parse.
    EXPECT_EQ(HttpS3Request::S3ResponseDateFormatter().dateFromString("2011-03-04T12:00:00Z"), std::nullopt);
}

TEST(HttpS3Signing, Descriptions) {
    auto bucket = HttpS3Bucket::bucketWithOwnerID("id-1", "Ann");
    bucket.setName("photos");
    bucket.setCreationDate(platform::Date(std::chrono::seconds(1299240000)));
    EXPECT_EQ(bucket.description(),
              "Name: photos creationDate: 2011-03-04 12:00:00 +0000 ownerID: id-1 ownerName: Ann");
    auto object = HttpS3BucketObject::objectWithBucket("photos");
    object.setKey("a.jpg");
    object.setETag("\"e\"");
    object.setSize(5000000000);
    // A missing lastModified prints as "(null)" and empty owner fields print as nothing; a size
    // above 32 bits prints whole.
    EXPECT_EQ(object.description(),
              "Key: a.jpg lastModified: (null) ETag: \"e\" size: 5000000000 ownerID:  ownerName: ");
    EXPECT_EQ(object.GETRequest()->requestMethod(), "GET");
    EXPECT_EQ(object.DELETERequest()->requestMethod(), "DELETE");
    // The object's DELETE request keeps the object's key.
    EXPECT_EQ(object.DELETERequest()->key(), "a.jpg");
}

TEST_F(HttpS3Test, WithoutAHostARequestCannotBeMade) {
    HttpS3Request::setS3Host("");
    auto request = HttpS3ServiceRequest::serviceRequest();
    request->startSynchronous();
    // With no host, creating the request fails before anything is sent, as the server's zero count
    // confirms.
    EXPECT_EQ(errorCode(*request), RequestErrorUnableToCreateRequest);
    EXPECT_EQ(service_.server().requestCount(), 0u);
}

TEST_F(HttpS3Test, RoundTripThroughTheService) {
    run(HttpS3BucketRequest::PUTRequestWithBucket("photos"));
    run(HttpS3BucketRequest::PUTRequestWithBucket("backup"));
    auto service = HttpS3ServiceRequest::serviceRequest();
    run(service);
    ASSERT_EQ(service->buckets().size(), 2u);
    // Index 1 holds photos, listed after backup even though photos was created first.
    EXPECT_EQ(service->buckets()[1].name(), "photos");
    EXPECT_EQ(service->buckets()[1].ownerName(), "tester");
    EXPECT_EQ(service->buckets()[1].ownerID(), "owner-0001");
    EXPECT_TRUE(service->buckets()[1].creationDate());
    EXPECT_EQ(service->ownerName(), "tester");

    // Put from memory and from a file, then copy.
    run(HttpS3ObjectRequest::PUTRequestForData(bytes("first"), "photos", "2011/a b.txt"));
    writeFile(home_.path() / "large.bin", pattern(300000));
    run(HttpS3ObjectRequest::PUTRequestForFile((home_.path() / "large.bin").string(), "photos",
                                               "2011/large.bin"));
    EXPECT_EQ(service_.objectContent("photos", "2011/large.bin"), pattern(300000));
    // The .bin upload is stored as application/octet-stream, while the .txt upload below gets
    // text/plain from its extension.
    EXPECT_EQ(service_.objectContentType("photos", "2011/large.bin"), "application/octet-stream");
    writeFile(home_.path() / "notes.txt", "typed by its extension");
    run(HttpS3ObjectRequest::PUTRequestForFile((home_.path() / "notes.txt").string(), "photos",
                                               "2012/notes.txt"));
    EXPECT_EQ(service_.objectContentType("photos", "2012/notes.txt"), "text/plain");
    auto typed = HttpS3ObjectRequest::PUTRequestForData(bytes("<p/>"), "photos", "index.html");
    typed->setMimeType("text/html");
    typed->setAccessPolicy("public-read");
    run(typed);
    EXPECT_EQ(service_.objectContentType("photos", "index.html"), "text/html");
    run(HttpS3ObjectRequest::PUTRequestForData(bytes("2"), "photos", "2012/b.txt"));
    run(HttpS3ObjectRequest::COPYRequestFromBucket("photos", "2011/a b.txt", "backup", "copied/a b.txt"));
    EXPECT_EQ(service_.objectContent("backup", "copied/a b.txt"), "first");

    // A delimiter rolls keys up into common prefixes; a truncated page continues from its marker.
    auto top = HttpS3BucketRequest::requestWithBucket("photos");
    top->setDelimiter("/");
    run(top);
    // With delimiter "/", keys under 2011/ and 2012/ are folded into common prefixes, which leaves
    // only the top-level key.
    EXPECT_EQ(keysOf(*top), (std::vector<std::string>{"index.html"}));
    EXPECT_EQ(top->commonPrefixes(), (std::vector<std::string>{"2011/", "2012/"}));
    EXPECT_FALSE(top->isTruncated());
    auto page = HttpS3BucketRequest::requestWithBucket("photos");
    page->setPrefix("2011/");
    // Two keys sit under 2011/, so a page of one is truncated, and its last key serves as the
    // marker for the next page.
    page->setMaxResultCount(1);
    run(page);
    EXPECT_EQ(keysOf(*page), (std::vector<std::string>{"2011/a b.txt"}));
    EXPECT_TRUE(page->isTruncated());
    ASSERT_EQ(page->objects().size(), 1u);
    const auto& listed = page->objects()[0];
    EXPECT_EQ(listed.bucket(), "photos");
    EXPECT_EQ(listed.size(), 5u);
    // The ETag is the quoted hex MD5 of the stored bytes.
    EXPECT_EQ(listed.ETag(),
              "\"" + platform::Digest::hexHash(platform::Digest::Algorithm::MD5, "first") + "\"");
    EXPECT_EQ(listed.ownerName(), "tester");
    EXPECT_TRUE(listed.lastModified());
    auto next = HttpS3BucketRequest::requestWithBucket("photos");
    next->setPrefix("2011/");
    next->setMaxResultCount(1);
    next->setMarker(page->objects().back().key());
    run(next);
    EXPECT_EQ(keysOf(*next), (std::vector<std::string>{"2011/large.bin"}));
    EXPECT_FALSE(next->isTruncated());
    auto byPrefix = HttpS3BucketRequest::requestWithBucket("photos");
    byPrefix->setDelimiter("/");
    byPrefix->setMaxResultCount(1);
    run(byPrefix);
    // A common prefix counts against the result limit, so one prefix already fills the page and
    // the listing is truncated.
    EXPECT_EQ(byPrefix->commonPrefixes(), (std::vector<std::string>{"2011/"}));
    EXPECT_TRUE(byPrefix->isTruncated());
    auto afterPrefix = HttpS3BucketRequest::requestWithBucket("photos");
    afterPrefix->setDelimiter("/");
    // A marker equal to a prefix skips that prefix, so the listing resumes at 2012/ and the keys
    // after it.
    afterPrefix->setMarker("2011/");
    run(afterPrefix);
    EXPECT_EQ(afterPrefix->commonPrefixes(), (std::vector<std::string>{"2012/"}));
    EXPECT_EQ(keysOf(*afterPrefix), (std::vector<std::string>{"index.html"}));

    // Head, get, and the listed object's own requests.
    auto head = HttpS3ObjectRequest::HEADRequestWithBucket("photos", "2011/large.bin");
    run(head);
    EXPECT_EQ(head->responseStatusCode(), 200);
    EXPECT_EQ(headerValue(*head->responseHeaders(), "Content-Length"), "300000");
    // A request built from the listed object targets that object's bucket and key.
    auto get = listed.GETRequest();
    run(get);
    EXPECT_EQ(text(get->responseData()), "first");

    // Delete; an error document (a missing key) fails the request with its message.
    run(listed.DELETERequest());
    auto missing = HttpS3ObjectRequest::requestWithBucket("photos", "2011/a b.txt");
    missing->startSynchronous();
    // The test expects an error document from the service to fail the request with
    // RequestErrorTimedOut, carrying the document's message, while keeping the 404 status.
    EXPECT_EQ(errorCode(*missing), RequestErrorTimedOut);
    EXPECT_EQ(missing->error()->description(), "No object has this key.");
    EXPECT_EQ(missing->responseStatusCode(), 404);

    // Nothing the service received carries the secret.
    for (const auto& request : service_.server().requests())
        for (const auto& field : request.headers)
            EXPECT_EQ(field.value.find(service_.options().secretKey), std::string::npos) << field.name;
}

TEST_F(HttpS3Test, AWrongSecretOrAStaleDateIsRefusedWithTheServicesMessage) {
    run(HttpS3BucketRequest::PUTRequestWithBucket("photos"));
    auto wrongSecret = HttpS3ObjectRequest::PUTRequestForData(bytes("x"), "photos", "a");
    wrongSecret->setSecretAccessKey("not the secret");
    RecordingDelegate delegate;
    runAsynchronously(wrongSecret, delegate);
    // The refused request reports start and headers, then fails once, and nothing is stored.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "headers", "failed 2"}));
    EXPECT_EQ(wrongSecret->responseStatusCode(), 403);
    EXPECT_EQ(wrongSecret->error()->description(),
              "The signature does not match the request signed with the secret key.");
    EXPECT_EQ(service_.objectContent("photos", "a"), std::nullopt);

    auto stale = HttpS3ObjectRequest::PUTRequestForData(bytes("x"), "photos", "a");
    // Sixteen minutes is outside the 15-minute window named in the message; fourteen minutes,
    // tried below, is inside it.
    stale->setDate(platform::Clock::currentDate() - std::chrono::minutes(16));
    stale->startSynchronous();
    EXPECT_EQ(errorCode(*stale), RequestErrorTimedOut);
    EXPECT_EQ(stale->error()->description(),
              "The request's date is more than 15 minutes from the service's clock.");
    auto recent = HttpS3ObjectRequest::PUTRequestForData(bytes("x"), "photos", "a");
    recent->setDate(platform::Clock::currentDate() - std::chrono::minutes(14));
    run(recent);
}

TEST_F(HttpS3Test, ARequestTimeoutAnswerIsRetriedOnceOnANewConnection) {
    run(HttpS3BucketRequest::PUTRequestWithBucket("photos"));
    service_.answerRequestTimeoutOnce();
    auto put = HttpS3ObjectRequest::PUTRequestForData(bytes("content"), "photos", "a");
    RecordingDelegate delegate;
    runAsynchronously(put, delegate);
    // The first attempt reports nothing of its own: one success, no failure.
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finished"), 1);
    EXPECT_EQ(std::count_if(delegate.events.begin(), delegate.events.end(),
                            [](const std::string& e) { return e.starts_with("failed"); }),
              0);
    EXPECT_FALSE(put->error());
    EXPECT_EQ(put->responseStatusCode(), 200);
    EXPECT_EQ(service_.objectContent("photos", "a"), "content");
    auto requests = service_.server().requests();
    // Three requests: the bucket PUT, the refused attempt, and the retry; both attempts carry the
    // full body, on different connections.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].bodyText(), "content");
    EXPECT_EQ(requests[2].bodyText(), "content");
    EXPECT_NE(requests[1].connection, requests[2].connection);
    EXPECT_EQ(put->retryCount(), 1);
}

TEST_F(HttpS3Test, HeadTwinsAndCopiesKeepKindAndKeys) {
    run(HttpS3BucketRequest::PUTRequestWithBucket("photos"));
    run(HttpS3ObjectRequest::PUTRequestForData(bytes("12345"), "photos", "a"));

    auto get = HttpS3ObjectRequest::requestWithBucket("photos", "a");
    get->setAccessKey(service_.options().accessKey);
    get->setSecretAccessKey(service_.options().secretKey);
    // Clearing the shared secret proves the twin signs with the keys set on get itself.
    HttpS3Request::setSharedSecretAccessKey("");  // the twin signs with the request's own keys
    auto head = get->HEADRequest();
    // The twin keeps the object-request type, not just the base type.
    ASSERT_TRUE(std::dynamic_pointer_cast<HttpS3ObjectRequest>(head));
    EXPECT_EQ(head->requestMethod(), "HEAD");
    head->startSynchronous();
    EXPECT_FALSE(head->error());
    EXPECT_EQ(head->responseStatusCode(), 200);
    // The HEAD twin's Content-Length is applied to get, the request it came from.
    EXPECT_EQ(get->contentLength(), 5u);

    get->setAccessPolicy("private");
    get->setStorageClass("WARM");
    // The copy keeps bucket, key, storage class, access policy and secret, so it can run on its
    // own.
    auto copy = std::dynamic_pointer_cast<HttpS3ObjectRequest>(get->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->bucket(), "photos");
    EXPECT_EQ(copy->key(), "a");
    EXPECT_EQ(copy->storageClass(), "WARM");
    EXPECT_EQ(copy->accessPolicy(), "private");
    EXPECT_EQ(copy->secretAccessKey(), service_.options().secretKey);
    run(copy);
    EXPECT_EQ(text(copy->responseData()), "12345");
}

TEST_F(HttpS3Test, UnreadableAnswersFailWithAParseError) {
    struct Case {
        std::string body;
        long code;
    };
    // Each malformed or oversized body is expected to fail with RequestErrorConnectionFailure and
    // an underlying error from the XML reader's domain: an unclosed element, a DOCTYPE with an
    // entity, 100 open elements, and a message of 1100000 characters. The well-formed listing is
    // expected to give no error, shown as code 0.
    const Case cases[] = {
        {"<Error><Code>Broken", RequestErrorConnectionFailure},
        {"<!DOCTYPE e [<!ENTITY big \"bigger\">]><Error><Message>&big;</Message></Error>",
         RequestErrorConnectionFailure},
        {repeated("<a>", 100), RequestErrorConnectionFailure},
        {"<Error><Message>" + std::string(1100000, 'x') + "</Message></Error>",
         RequestErrorConnectionFailure},
        {"<ListBucketResult><Name>b</Name></ListBucketResult>", 0},
    };
    for (const auto& c : cases) {
        // A fresh PlainService for each case registers the new body and points the shared host at
        // the new server's port.
        PlainService plain(c.body);
        auto request = plain.request();
        request->startSynchronous();
        EXPECT_EQ(errorCode(*request), c.code) << c.body;
        // A successful case has no error to inspect, so the error checks are skipped.
        if (c.code == 0) continue;
        EXPECT_EQ(request->error()->description(), "Parsing the resposnse failed");
        ASSERT_TRUE(request->error()->underlyingError());
        EXPECT_EQ(request->error()->underlyingError()->domain(), kHttpXmlReaderErrorDomain);
    }
}
