/*
 * Builds requests for a cloud file storage service's account, containers, objects and content
 * delivery, all tied to one process-wide account. authenticate() sends the user name and key to
 * the authentication URL, only over https, and stores the token and the storage and CDN management
 * URLs it gets back. Every factory then goes through requestOn, which appends an escaped
 * container, object path or query to one of those base URLs and adds the token header. So
 * factories give usable requests only after a successful authenticate(). On the way back, header
 * helpers and XML listing parsers turn responses into container and object records, parsed once
 * per request and cached on it.
 */
#include "http/HttpCloudFilesRequest.h"

#include "http/HttpRequestInternal.h"
#include "http/HttpStorageSupport.h"

#include <mutex>

using platform::Error;
using platform::net::Url;
using namespace httprequest;

namespace {

// The account: set by the caller, filled by authentication. The recursive lock serialises
// authentication and every write; the values themselves sit under a plain mutex, so that factories
// read them while an authentication runs.
struct CloudFilesAccount {
    // Recursive because authenticate() holds it while calling authenticationRequest() and
    // writeValue(), which both take it again on the same thread.
    std::recursive_mutex lock;
    // Held only while one string is copied in or out, so readers never wait for a whole
    // authentication round trip.
    std::mutex valuesMutex;
    std::string username, apiKey, authenticationURL;
    std::string authToken, storageURL, cdnManagementURL;
};

// A function-local static is built on first use, and that first use is thread-safe, so no caller
// has to initialise the account.
CloudFilesAccount& account() {
    static CloudFilesAccount state;
    return state;
}

// The pointer to member picks the field, and a copy is returned under the values mutex alone. A
// reader therefore sees either the old or the new value, never a torn one.
std::string readValue(std::string CloudFilesAccount::*field) {
    auto& state = account();
    std::lock_guard<std::mutex> values(state.valuesMutex);
    return state.*field;
}

// Writers wait for an authentication under way.
void writeValue(std::string CloudFilesAccount::*field, std::string value) {
    auto& state = account();
    // Writers take the recursive lock before the values mutex, and readers take only the values
    // mutex, so the two locks are always taken in one order.
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    std::lock_guard<std::mutex> values(state.valuesMutex);
    state.*field = std::move(value);
}

// Passes "-._~/" to percentEscape, where escapedArgument passes no list, so an object path such as
// "photos/a.jpg" keeps its slash as a path separator.
std::string escapedPath(std::string_view path) {
    return platform::net::percentEscape(path, "-._~/");
}

std::string escapedArgument(std::string_view value) {
    return platform::net::percentEscape(value);
}

// Gives 0 when there are no response headers or the header is absent; otherwise the value goes
// through httpstorage::unsignedValue.
std::uint64_t headerNumber(const HttpRequest& request, std::string_view name) {
    auto headers = request.responseHeaders();
    auto value = headers ? headerValue(*headers, name) : std::nullopt;
    return value ? httpstorage::unsignedValue(*value) : 0;
}

// Gives an empty string when there are no response headers or the header is absent, so callers
// cannot tell a missing header from an empty one.
std::string headerText(const HttpRequest& request, std::string_view name) {
    auto headers = request.responseHeaders();
    return headers ? headerValue(*headers, name).value_or("") : "";
}

// The object listing: "object" records with "name", "hash", "bytes", "content_type", "last_modified".
class ObjectListing : public HttpXmlHandler {
public:
    // Finished object records, in the order their closing "object" tags arrive.
    std::vector<HttpCloudFilesObject> objects;

    // The buffer is cleared at every opening tag, so at a closing tag it holds only the text since
    // the latest opening. An "object" tag starts a fresh record.
    void xmlStartElement(const std::string& name) override {
        currentContent_.clear();
        if (name == "object") currentObject_.emplace();
    }
    void xmlCharacters(std::string_view text) override { currentContent_.append(text); }
    // Closing tags seen while no record is open, such as those before the first "object", are
    // ignored. Closing "object" moves the record out and resets it, so fields between records are
    // dropped.
    void xmlEndElement(const std::string& name) override {
        if (!currentObject_) return;
        auto& object = *currentObject_;
        if (name == "name")
            object.setName(currentContent_);
        else if (name == "hash")
            object.setHash(currentContent_);
        else if (name == "bytes")
            object.setBytes(httpstorage::unsignedValue(currentContent_));
        else if (name == "content_type")
            object.setContentType(currentContent_);
        else if (name == "last_modified")
            object.setLastModified(HttpCloudFilesRequest::dateFromString(currentContent_));
        else if (name == "object") {
            objects.push_back(std::move(object));
            currentObject_.reset();
        }
    }

private:
    std::string currentContent_;
    // Empty between records; it is what tells xmlEndElement whether a field belongs to an object.
    std::optional<HttpCloudFilesObject> currentObject_;
};

}  // namespace

// ---------------------------------------------------------------- Container listings

void HttpCloudFilesContainerXMLParserDelegate::parse(std::span<const std::uint8_t> document) {
    // The reader drives this delegate's callbacks, which collect the records into
    // containerObjects_.
    HttpXmlReader::parse(document, *this);
}

// Same scheme as the object listing. Text is gathered per element, and a record opens at
// "container".
void HttpCloudFilesContainerXMLParserDelegate::xmlStartElement(const std::string& name) {
    currentContent_.clear();
    if (name == "container") currentObject_.emplace();
}

// count and ttl are cut to 32 bits. cdn_enabled and log_retention are true only for the exact text
// "True", so "true" reads as false.
void HttpCloudFilesContainerXMLParserDelegate::xmlEndElement(const std::string& name) {
    if (!currentObject_) return;
    auto& container = *currentObject_;
    if (name == "name")
        container.setName(currentContent_);
    else if (name == "count")
        container.setCount(static_cast<std::uint32_t>(httpstorage::unsignedValue(currentContent_)));
    else if (name == "bytes")
        container.setBytes(httpstorage::unsignedValue(currentContent_));
    else if (name == "cdn_enabled")
        container.setCdnEnabled(currentContent_ == "True");
    else if (name == "ttl")
        container.setTtl(static_cast<std::uint32_t>(httpstorage::unsignedValue(currentContent_)));
    else if (name == "cdn_url")
        container.setCdnURL(currentContent_);
    else if (name == "log_retention")
        container.setLogRetention(currentContent_ == "True");
    else if (name == "referrer_acl")
        container.setReferrerACL(currentContent_);
    else if (name == "useragent_acl")
        container.setUseragentACL(currentContent_);
    else if (name == "container") {
        containerObjects_.push_back(std::move(container));
        currentObject_.reset();
    }
}

// ---------------------------------------------------------------- The account and authentication

std::string HttpCloudFilesRequest::sharedUsername() {
    // Reads under the values mutex only, so it does not wait for an authentication in progress.
    return readValue(&CloudFilesAccount::username);
}

void HttpCloudFilesRequest::setSharedUsername(std::string username) {
    // Waits for any running authenticate(), which reads the user name and key while holding the
    // same lock.
    writeValue(&CloudFilesAccount::username, std::move(username));
}

std::string HttpCloudFilesRequest::apiKey() {
    return readValue(&CloudFilesAccount::apiKey);
}

void HttpCloudFilesRequest::setApiKey(std::string key) {
    writeValue(&CloudFilesAccount::apiKey, std::move(key));
}

std::string HttpCloudFilesRequest::authenticationURL() {
    return readValue(&CloudFilesAccount::authenticationURL);
}

void HttpCloudFilesRequest::setAuthenticationURL(std::string url) {
    writeValue(&CloudFilesAccount::authenticationURL, std::move(url));
}

// Empty until an authentication succeeds, and emptied again by one whose response lacks the
// header.
std::string HttpCloudFilesRequest::authToken() {
    return readValue(&CloudFilesAccount::authToken);
}

std::string HttpCloudFilesRequest::storageURL() {
    return readValue(&CloudFilesAccount::storageURL);
}

std::string HttpCloudFilesRequest::cdnManagementURL() {
    return readValue(&CloudFilesAccount::cdnManagementURL);
}

std::shared_ptr<HttpRequest> HttpCloudFilesRequest::authenticationRequest() {
    // Holding the lock keeps the URL, user name and key from changing while the request is built.
    std::lock_guard<std::recursive_mutex> lock(account().lock);
    auto address = Url::parse(authenticationURL());
    // The key travels only over TLS.
    if (!address || lowercase(address->scheme()) != "https") return HttpRequest::requestWithURL(std::nullopt);
    auto request = HttpRequest::requestWithURL(address);
    request->addRequestHeader("X-Auth-User", sharedUsername());
    request->addRequestHeader("X-Auth-Key", apiKey());
    // Nor does it follow a redirect, which could keep the headers on the way to another address.
    request->setShouldRedirect(false);
    return request;
}

// Blocks the calling thread for the whole round trip with the account lock held, so setters and
// other authentications wait. On an error the earlier token and URLs stay as they were.
std::optional<Error> HttpCloudFilesRequest::authenticate() {
    std::lock_guard<std::recursive_mutex> lock(account().lock);
    auto request = authenticationRequest();
    request->startSynchronous();
    if (auto error = request->error()) return error;
    // Without response headers an empty set is used, so all three stored values become empty
    // strings, replacing any earlier ones.
    auto headers = request->responseHeaders().value_or(HttpHeaders{});
    // Header names compare without case, so the service's mixed-case forms are found too.
    writeValue(&CloudFilesAccount::authToken, headerValue(headers, "X-Auth-Token").value_or(""));
    writeValue(&CloudFilesAccount::storageURL, headerValue(headers, "X-Storage-Url").value_or(""));
    writeValue(&CloudFilesAccount::cdnManagementURL,
               headerValue(headers, "X-CDN-Management-Url").value_or(""));
    return std::nullopt;
}

std::optional<platform::Date> HttpCloudFilesRequest::dateFromString(std::string_view text) {
    // thread_local gives each thread its own formatter, built once on that thread's first call, so
    // no formatter is shared between threads.
    thread_local const platform::DateFormatter formatter =
        httpstorage::posixDateFormatter("yyyy-MM-dd'T'H:mm:ss.SSSSSS", "UTC");
    // The fraction, the digits after the seconds' point, is read to its sixth digit: the formatter
    // refuses longer runs of digits, and servers may send nanoseconds. Only that run is shortened.
    constexpr std::size_t kFractionDigits = 6;
    const std::size_t point = text.find('.');
    // Text without a point goes to the formatter unchanged.
    if (point == std::string_view::npos) return formatter.dateFromString(text);
    std::size_t end = point + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A fraction of six digits or fewer, including none at all, goes through unchanged.
    if (end - point - 1 <= kFractionDigits) return formatter.dateFromString(text);
    // With nine digits after the point followed by a suffix, this keeps the point and the first
    // six digits and appends the suffix; the three extra digits are dropped.
    std::string shortened(text.substr(0, point + 1 + kFractionDigits));
    shortened.append(text.substr(end));
    return formatter.dateFromString(shortened);
}

// T is the request class to build. The token is read once, and the header is added only when the
// token is not empty.
template <class T>
std::shared_ptr<T> HttpCloudFilesRequest::requestOn(const std::string& address, const std::string& suffix,
                                                    std::string method) {
    // Without an address (no authentication yet) the URL is relative and the request fails with code 5.
    auto request = std::make_shared<T>(Url::parse(address + suffix));
    request->setRequestMethod(std::move(method));
    if (auto token = authToken(); !token.empty()) request->addRequestHeader("X-Auth-Token", token);
    return request;
}

const std::vector<HttpCloudFilesContainer>& HttpCloudFilesRequest::containersOf(
    const HttpRequest& request, std::optional<std::vector<HttpCloudFilesContainer>>& cache) {
    // Parsed on the first call only; later calls return the same vector. A missing or empty body
    // gives an empty list.
    if (!cache) {
        HttpCloudFilesContainerXMLParserDelegate parser;
        if (auto body = request.responseData(); body && !body->empty()) parser.parse(*body);
        cache = parser.containerObjects();
    }
    return *cache;
}

std::string HttpCloudFilesRequest::escapedContainer(std::string_view name) {
    return escapedArgument(name);
}

// ---------------------------------------------------------------- Account and containers

std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::storageRequestWithMethod(
    std::string method, const std::string& containerName, const std::string& queryString) {
    // An empty container name addresses the account itself (storage URL plus query). Otherwise the
    // escaped name becomes one path segment before the query.
    std::string suffix =
        containerName.empty() ? queryString : "/" + escapedContainer(containerName) + queryString;
    return requestOn<HttpCloudFilesContainerRequest>(storageURL(), suffix, std::move(method));
}

std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::storageRequestWithMethod(
    std::string method, const std::string& queryString) {
    return storageRequestWithMethod(std::move(method), std::string(), queryString);
}

std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::storageRequestWithMethod(
    std::string method) {
    return storageRequestWithMethod(std::move(method), std::string(), std::string());
}

// The counts arrive in response headers; containerCount() and bytesUsed() read them.
std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::accountInfoRequest() {
    return storageRequestWithMethod("HEAD");
}

std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::listRequest() {
    return storageRequestWithMethod("GET", "?format=xml");
}

std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::listRequestWithLimit(
    int limit, const std::string& marker) {
    // A limit of zero or less is left out. For example, limit 100 with marker "b" gives
    // "?format=xml&limit=100&marker=b".
    std::string query = "?format=xml";
    if (limit > 0) query += "&limit=" + std::to_string(limit);
    if (!marker.empty()) query += "&marker=" + escapedArgument(marker);
    return storageRequestWithMethod("GET", query);
}

std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::createContainerRequest(
    const std::string& name) {
    return storageRequestWithMethod("PUT", name, std::string());
}

std::shared_ptr<HttpCloudFilesContainerRequest> HttpCloudFilesContainerRequest::deleteContainerRequest(
    const std::string& name) {
    return storageRequestWithMethod("DELETE", name, std::string());
}

std::uint64_t HttpCloudFilesContainerRequest::containerCount() const {
    return headerNumber(*this, "X-Account-Container-Count");
}

std::uint64_t HttpCloudFilesContainerRequest::bytesUsed() const {
    return headerNumber(*this, "X-Account-Bytes-Used");
}

// The parse result is kept in containers_, so the body is read once per request.
const std::vector<HttpCloudFilesContainer>& HttpCloudFilesContainerRequest::containers() {
    return containersOf(*this, containers_);
}

// ---------------------------------------------------------------- Objects

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::storageRequestWithMethod(
    std::string method, const std::string& containerName) {
    return storageRequestWithMethodQueryString(std::move(method), containerName, std::string());
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::storageRequestWithMethodQueryString(
    std::string method, const std::string& containerName, const std::string& queryString) {
    auto request = requestOn<HttpCloudFilesObjectRequest>(
        storageURL(), "/" + escapedContainer(containerName) + queryString, std::move(method));
    // The unescaped name is kept so that object() can find it in the URL path later.
    request->setContainerName(containerName);
    return request;
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::storageRequestWithMethodObjectPath(
    std::string method, const std::string& containerName, const std::string& objectPath) {
    auto request = requestOn<HttpCloudFilesObjectRequest>(
        storageURL(), "/" + escapedContainer(containerName) + "/" + escapedPath(objectPath),
        std::move(method));
    request->setContainerName(containerName);
    // The path is kept as given, not escaped, so object() names the object exactly as requested.
    request->objectPath_ = objectPath;
    return request;
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::containerInfoRequest(
    const std::string& containerName) {
    return storageRequestWithMethod("HEAD", containerName);
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::objectInfoRequest(
    const std::string& containerName, const std::string& objectPath) {
    return storageRequestWithMethodObjectPath("HEAD", containerName, objectPath);
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::listRequestWithContainer(
    const std::string& containerName, int limit, const std::string& marker, const std::string& prefix,
    const std::string& path) {
    return storageRequestWithMethodQueryString(
        "GET", containerName, queryStringWithContainer(containerName, limit, marker, prefix, path));
}

// The container name is not used. Each parameter is added only when it is set, and text values are
// escaped.
std::string HttpCloudFilesObjectRequest::queryStringWithContainer(const std::string&, int limit,
                                                                  const std::string& marker,
                                                                  const std::string& prefix,
                                                                  const std::string& path) {
    std::string query = "?format=xml";
    if (limit > 0) query += "&limit=" + std::to_string(limit);
    if (!marker.empty()) query += "&marker=" + escapedArgument(marker);
    if (!prefix.empty()) query += "&prefix=" + escapedArgument(prefix);
    if (!path.empty()) query += "&path=" + escapedArgument(path);
    return query;
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::getObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath) {
    return storageRequestWithMethodObjectPath("GET", containerName, objectPath);
}

void HttpCloudFilesObjectRequest::addMetadataHeaders(const HttpCloudFilesMetadata& metadata) {
    // Each entry becomes one header. Its name is the prefix plus the key as given, and no case or
    // escaping is changed.
    for (const auto& [name, value] : metadata) addRequestHeader("X-Object-Meta-" + name, value);
}

std::shared_ptr<HttpCloudFilesObjectRequest>
HttpCloudFilesObjectRequest::putObjectRequestWithContainerObjectData(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    HttpData objectData, const HttpCloudFilesMetadata& metadata, const std::string& etag) {
    auto request = storageRequestWithMethodObjectPath("PUT", containerName, objectPath);
    request->setPostBody(std::move(objectData));
    if (!contentType.empty()) request->addRequestHeader("Content-Type", contentType);
    if (!etag.empty()) request->addRequestHeader("ETag", etag);
    request->addMetadataHeaders(metadata);
    return request;
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::putObjectRequestWithContainerFile(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    const std::string& file, const HttpCloudFilesMetadata& metadata, const std::string& etag) {
    // Built as a data upload first, so content type, ETag and metadata headers are added the same
    // way. The empty body is then dropped, and the file at the path is streamed from disk instead.
    auto request = putObjectRequestWithContainerObjectData(containerName, objectPath, contentType, HttpData{},
                                                           metadata, etag);
    request->setPostBody(std::nullopt);
    request->setShouldStreamPostDataFromDisk(true);
    request->setPostBodyFilePath(file);
    return request;
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::putObjectRequestWithContainer(
    const std::string& containerName, const HttpCloudFilesObject& object) {
    // No ETag is passed, so the request carries no ETag header.
    return putObjectRequestWithContainerObjectData(containerName, object.name(), object.contentType(),
                                                   object.data(), object.metadata(), std::string());
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::postObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath, const HttpCloudFilesMetadata& metadata) {
    auto request = storageRequestWithMethodObjectPath("POST", containerName, objectPath);
    request->addMetadataHeaders(metadata);
    return request;
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::postObjectRequestWithContainer(
    const std::string& containerName, const HttpCloudFilesObject& object) {
    return postObjectRequestWithContainer(containerName, object.name(), object.metadata());
}

std::shared_ptr<HttpCloudFilesObjectRequest> HttpCloudFilesObjectRequest::deleteObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath) {
    return storageRequestWithMethodObjectPath("DELETE", containerName, objectPath);
}

std::uint64_t HttpCloudFilesObjectRequest::containerObjectCount() const {
    return headerNumber(*this, "X-Container-Object-Count");
}

std::uint64_t HttpCloudFilesObjectRequest::containerBytesUsed() const {
    return headerNumber(*this, "X-Container-Bytes-Used");
}

HttpCloudFilesObject HttpCloudFilesObjectRequest::object() const {
    HttpCloudFilesObject object;
    // A request made for one object uses its stored path. Otherwise the name is taken from the URL
    // path, after the first occurrence of the container name plus one character for the slash.
    // With path "/v1/acct/photos/a.jpg" and container "photos" that gives "a.jpg". std::min keeps
    // a path ending at the container name from reading past the end, giving an empty name.
    if (!objectPath_.empty()) {
        object.setName(objectPath_);
    } else if (auto target = url(); target && !containerName_.empty()) {
        // A request not made for one object: what follows the container in its path.
        std::string path = target->path();
        if (auto at = path.find(containerName_); at != std::string::npos)
            object.setName(path.substr(std::min(path.size(), at + containerName_.size() + 1)));
    }
    object.setHash(headerText(*this, "ETag"));
    object.setBytes(headerNumber(*this, "Content-Length"));
    object.setContentType(headerText(*this, "Content-Type"));
    object.setLastModified(HttpRequest::dateFromRFC1123String(headerText(*this, "Last-Modified")));
    // The prefix is compared after lowercasing, so any header case matches. The metadata key is
    // the rest of the name in its original case, and a header that is only the prefix is skipped.
    constexpr std::string_view kMetaPrefix = "x-object-meta-";
    for (const auto& [name, value] : responseHeaders().value_or(HttpHeaders{})) {
        if (name.size() > kMetaPrefix.size() && lowercase(name.substr(0, kMetaPrefix.size())) == kMetaPrefix)
            object.metadata()[name.substr(kMetaPrefix.size())] = value;
    }
    // Without a body the object gets empty data.
    object.setData(responseData().value_or(HttpData{}));
    return object;
}

const std::vector<HttpCloudFilesObject>& HttpCloudFilesObjectRequest::objects() {
    // Parsed on the first call only. A missing or empty body gives an empty list, which is cached
    // as well.
    if (!objects_) {
        ObjectListing listing;
        if (auto body = responseData(); body && !body->empty()) HttpXmlReader::parse(*body, listing);
        objects_ = std::move(listing.objects);
    }
    return *objects_;
}

// ---------------------------------------------------------------- Content delivery

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::cdnRequestWithMethodQuery(
    std::string method, const std::string& query) {
    // The query is appended straight to the CDN management URL, with no container segment.
    return requestOn<HttpCloudFilesCDNRequest>(cdnManagementURL(), query, std::move(method));
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::cdnRequestWithMethodContainerName(
    std::string method, const std::string& containerName) {
    auto request = requestOn<HttpCloudFilesCDNRequest>(
        cdnManagementURL(), "/" + escapedContainer(containerName), std::move(method));
    request->setContainerName(containerName);
    return request;
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::containerInfoRequest(
    const std::string& containerName) {
    return cdnRequestWithMethodContainerName("HEAD", containerName);
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::listRequest() {
    return cdnRequestWithMethodQuery("GET", "?format=xml");
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::listRequestWithLimit(
    int limit, const std::string& marker, bool enabledOnly) {
    std::string query = "?format=xml";
    if (limit > 0) query += "&limit=" + std::to_string(limit);
    if (!marker.empty()) query += "&marker=" + escapedArgument(marker);
    if (enabledOnly) query += "&enabled_only=true";
    return cdnRequestWithMethodQuery("GET", query);
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::putRequestWithContainer(
    const std::string& containerName) {
    return cdnRequestWithMethodContainerName("PUT", containerName);
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::putRequestWithContainer(
    const std::string& containerName, int ttl) {
    auto request = putRequestWithContainer(containerName);
    // Added for any ttl, zero and negative included, unlike the POST form, which sends X-Ttl only
    // for a positive ttl.
    request->addRequestHeader("X-Ttl", std::to_string(ttl));
    return request;
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::postRequestWithContainer(
    const std::string& containerName) {
    return cdnRequestWithMethodContainerName("POST", containerName);
}

std::shared_ptr<HttpCloudFilesCDNRequest> HttpCloudFilesCDNRequest::postRequestWithContainer(
    const std::string& containerName, bool cdnEnabled, int ttl) {
    auto request = postRequestWithContainer(containerName);
    if (ttl > 0) request->addRequestHeader("X-Ttl", std::to_string(ttl));
    // Always sent, so a POST made through this overload always sets the enabled state.
    request->addRequestHeader("X-CDN-Enabled", cdnEnabled ? "True" : "False");
    return request;
}

bool HttpCloudFilesCDNRequest::cdnEnabled() const {
    // An absent header gives empty text, which goes to httpstorage::boolValue like any other
    // value.
    return httpstorage::boolValue(headerText(*this, "X-CDN-Enabled"));
}

std::string HttpCloudFilesCDNRequest::cdnURI() const {
    return headerText(*this, "X-CDN-URI");
}

std::string HttpCloudFilesCDNRequest::cdnSSLURI() const {
    return headerText(*this, "X-CDN-SSL-URI");
}

std::uint64_t HttpCloudFilesCDNRequest::cdnTTL() const {
    return headerNumber(*this, "X-TTL");
}

const std::vector<HttpCloudFilesContainer>& HttpCloudFilesCDNRequest::containers() {
    return containersOf(*this, containers_);
}
