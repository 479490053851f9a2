/*
 * Implements the signing, addressing and answer handling that every object-storage request shares.
 * Account keys and the host live in one process-wide record guarded by a mutex; a request that has
 * no keys of its own copies them in when it is signed. When a request starts, main builds its URL,
 * and buildRequestHeaders adds Date, the service headers and the Authorization signature through
 * the subclass hooks. requestFinished runs XML answers through the element callbacks, which may
 * fail or retry the request. makeTwin and copyS3SettingsTo support HEADRequest and copy.
 */
#include "http/HttpS3Request.h"

#include "http/HttpRequestInternal.h"
#include "http/HttpStorageSupport.h"
#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Digest.h"

#include <mutex>

using platform::Error;
using namespace httprequest;

namespace {

// There is one instance for the process, and every field is read and written only under the mutex.
struct SharedSettings {
    std::mutex mutex;
    std::string accessKey, secretAccessKey, host;
};

SharedSettings& shared() {
    static SharedSettings settings;
    return settings;
}

// Returns a copy taken under the lock, so the caller never holds a reference into the shared
// record.
std::string readShared(std::string SharedSettings::*field) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    return shared().*field;
}

void writeShared(std::string SharedSettings::*field, std::string value) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().*field = std::move(value);
}

}  // namespace

HttpS3Request::HttpS3Request(std::optional<platform::net::Url> url) : HttpRequest(std::move(url)) {
    // Every request of the service keeps its persistent connection for 20 seconds.
    setPersistentConnectionTimeoutSeconds(20);
}

void HttpS3Request::setDate(platform::Date date) {
    dateString_ = S3RequestDateFormatter().stringFromDate(date);
}

std::map<std::string, std::string> HttpS3Request::S3Headers() const {
    std::map<std::string, std::string> headers;
    if (!accessPolicy_.empty()) headers["x-amz-acl"] = accessPolicy_;
    return headers;
}

std::string HttpS3Request::stringToSignForHeaders(const std::string& canonicalHeaders,
                                                  const std::string& resource) {
    return requestMethod() + "\n\n\n" + dateString_ + "\n" + canonicalHeaders + resource;
}

std::optional<platform::net::Url> HttpS3Request::serviceURL(const std::string& bucket,
                                                            const std::string& rest) const {
    std::string host = S3Host();
    if (host.empty()) return std::nullopt;
    return platform::net::Url::parse(requestScheme_ + "://" + (bucket.empty() ? "" : bucket + ".") + host +
                                     rest);
}

// ---------------------------------------------------------------- Signing

void HttpS3Request::main() {
    // Only a request without a URL builds one, so a URL set by the caller or copied into a twin is
    // kept.
    if (!url()) buildURL();
    HttpRequest::main();
}

void HttpS3Request::buildRequestHeaders() {
    // The guard limits signing to a single run per request.
    if (haveBuiltRequestHeaders()) return;
    // This can be reached before main, so the URL is built here as well.
    if (!url()) buildURL();
    HttpRequest::buildRequestHeaders();
    if (accessKey_.empty()) accessKey_ = sharedAccessKey();
    if (secretAccessKey_.empty()) secretAccessKey_ = sharedSecretAccessKey();
    // A date set by the caller is kept, and the same string is both sent and signed.
    if (dateString_.empty()) setDate(platform::Clock::currentDate());
    addRequestHeader("Date", dateString_);
    std::string canonicalHeaders;
    // S3Headers is a std::map, so headers come in name order, which is the order the signature
    // needs; the names used are already lower-case, so lowercasing does not change that order.
    for (const auto& [name, value] : S3Headers()) {
        canonicalHeaders += lowercase(name) + ":" + value + "\n";
        addRequestHeader(name, value);
    }
    // stringToSignForHeaders runs after the loop, so a subclass can still add headers there, as an
    // object PUT adds Content-Type.
    std::string signature =
        HMACSHA1withKey(secretAccessKey_, stringToSignForHeaders(canonicalHeaders, canonicalizedResource()));
    addRequestHeader("Authorization", "AWS " + accessKey_ + ":" + signature);
}

// ---------------------------------------------------------------- Answers

void HttpS3Request::requestFinished() {
    // A twin acting for a main request, or a request that has already failed, skips the XML
    // handling and returns without calling the base's requestFinished.
    if (error() || mainRequest()) return;
    std::string mimeType;
    if (auto headers = responseHeaders())
        parseMimeType(&mimeType, nullptr, headerValue(*headers, "Content-Type"));
    // Only the bare media type is compared, so a type carrying parameters such as a charset still
    // qualifies.
    if (mimeType == "application/xml") {
        auto body = responseData();
        if (body && !body->empty()) {
            // Parse state is reset so a retried request starts with an empty stack and no stale
            // text.
            currentXMLElementContent_.clear();
            currentXMLElementStack_.clear();
            retriedFromAnswer_ = false;
            auto failure = HttpXmlReader::parse(*body, static_cast<HttpXmlHandler&>(*this));
            // An error already set by an error document is kept; a parse failure only fails a
            // request that has no error yet.
            if (failure && !error())
                failWithError(requestError(RequestErrorConnectionFailure, "Parsing the resposnse failed")
                                  .setUnderlyingError(*failure));
            // A new attempt is under way: it reports, not this one.
            if (retriedFromAnswer_) return;
        }
    }
    HttpRequest::requestFinished();
}

void HttpS3Request::xmlStartElement(const std::string& name) {
    // Text is gathered per element, and each start clears it. At an end it therefore holds the
    // text after the last child, which for a leaf element is its whole content.
    currentXMLElementContent_.clear();
    currentXMLElementStack_.push_back(name);
    didStartElement(name);
}

void HttpS3Request::xmlEndElement(const std::string& name) {
    didEndElement(name);
    // The guard keeps an unmatched end tag from popping an empty stack.
    if (!currentXMLElementStack_.empty()) currentXMLElementStack_.pop_back();
}

void HttpS3Request::didEndElement(const std::string& name) {
    // Once the request has failed, the rest of the document is skipped.
    if (error()) {
        stopXmlParsing();
        return;
    }
    if (name == "Message") {
        // The text of the Message element becomes the error description.
        failWithError(requestError(RequestErrorTimedOut, currentXMLElementContent_));
        stopXmlParsing();
    } else if (name == "Code" && currentXMLElementContent_ == "RequestTimeout") {
        // If no new connection is tried, parsing goes on, and a later Message element fails the
        // request.
        if (retryUsingNewConnection()) {
            retriedFromAnswer_ = true;
            stopXmlParsing();
        }
    }
}

// ---------------------------------------------------------------- Twins and copies

std::shared_ptr<HttpS3Request> HttpS3Request::makeTwin(bool) const {
    // The base twin is a plain request of the base kind; subclasses override this to keep their
    // kind and fields.
    return std::make_shared<HttpS3Request>();
}

// The date is not copied, so a copy signs with its own date when it starts.
void HttpS3Request::copyS3SettingsTo(HttpS3Request& other) const {
    other.accessKey_ = accessKey_;
    other.secretAccessKey_ = secretAccessKey_;
    other.requestScheme_ = requestScheme_;
    other.accessPolicy_ = accessPolicy_;
}

std::shared_ptr<HttpRequest> HttpS3Request::HEADRequest() {
    // The URL is built first so that the twin addresses the same resource.
    if (!url()) buildURL();
    auto head = makeTwin(false);
    head->setURL(url());
    head->setRequestMethod("HEAD");
    head->setMainRequest(sharedFromThis());
    copySharedSettingsTo(*head);
    // Keys and scheme are copied one by one; the access policy is not, so the twin sends no
    // x-amz-acl.
    head->accessKey_ = accessKey_;
    head->secretAccessKey_ = secretAccessKey_;
    head->requestScheme_ = requestScheme_;
    return head;
}

std::shared_ptr<HttpRequest> HttpS3Request::copy() const {
    // makeTwin(true) carries the subclass fields, and the base configuration and then the service
    // settings are copied on top.
    auto twin = makeTwin(true);
    twin->setURL(url());
    copyConfigurationTo(*twin);
    copyS3SettingsTo(*twin);
    return twin;
}

// ---------------------------------------------------------------- Class-wide

std::string HttpS3Request::sharedAccessKey() {
    return readShared(&SharedSettings::accessKey);
}

void HttpS3Request::setSharedAccessKey(std::string key) {
    writeShared(&SharedSettings::accessKey, std::move(key));
}

std::string HttpS3Request::sharedSecretAccessKey() {
    return readShared(&SharedSettings::secretAccessKey);
}

void HttpS3Request::setSharedSecretAccessKey(std::string key) {
    writeShared(&SharedSettings::secretAccessKey, std::move(key));
}

std::string HttpS3Request::S3Host() {
    return readShared(&SharedSettings::host);
}

void HttpS3Request::setS3Host(std::string host) {
    writeShared(&SharedSettings::host, std::move(host));
}

const platform::DateFormatter& HttpS3Request::S3RequestDateFormatter() {
    // Each thread builds its own formatter once, on first use.
    thread_local const platform::DateFormatter formatter =
        httpstorage::posixDateFormatter("EEE, d MMM yyyy HH:mm:ss Z", "UTC");
    return formatter;
}

const platform::DateFormatter& HttpS3Request::S3ResponseDateFormatter() {
    thread_local const platform::DateFormatter formatter =
        httpstorage::posixDateFormatter("yyyy-MM-dd'T'HH:mm:ss'.000Z'", "UTC");
    return formatter;
}

std::string HttpS3Request::HMACSHA1withKey(std::string_view key, std::string_view text) {
    // The 20 raw digest bytes are Base64-encoded, which gives the 28-character signature placed in
    // the Authorization header.
    return platform::base64Encode(platform::Digest::hmac(platform::Digest::Algorithm::SHA1, key, text));
}

std::string HttpS3Request::stringByURLEncodingForS3Path(std::string_view path) {
    // Example: "dir/a b" becomes "/dir/a%20b", "/x" keeps its single slash, and an empty path
    // becomes "/".
    std::string escaped = platform::net::percentEscape(path, "-._/");
    if (!escaped.starts_with('/')) escaped.insert(escaped.begin(), '/');
    return escaped;
}
