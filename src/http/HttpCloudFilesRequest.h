// Requests of a cloud-files storage service. One authentication call yields a token and two addresses
// (the storage and the content-delivery management); factories then make the requests for the account
// and its containers (HttpCloudFilesContainerRequest), the objects of a container
// (HttpCloudFilesObjectRequest) and the content-delivery settings of containers
// (HttpCloudFilesCDNRequest), each a plain HttpRequest with its method, URL and headers set, and each
// with readers of what the service answers (XML listings, response headers). Nothing in the system
// sends them: they are the library's own interface.
//
// Container names, object paths and listing arguments are percent-escaped into the URLs (object paths
// keep their "/"). The API key goes only to an https authentication address.
#pragma once

#include "http/HttpRequest.h"
#include "http/HttpXmlReader.h"
#include "platform/DateFormatter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Field accessors of the records below.
#define HTTP_CLOUD_FIELD(Type, name, setter) \
    const Type& name() const {               \
        return name##_;                      \
    }                                        \
    void setter(Type value) {                \
        name##_ = std::move(value);          \
    }

// One container as a listing describes it.
class HttpCloudFilesContainer {
public:
    static HttpCloudFilesContainer container() { return {}; }

    HTTP_CLOUD_FIELD(std::string, name, setName)
    HTTP_CLOUD_FIELD(std::uint32_t, count, setCount)
    HTTP_CLOUD_FIELD(std::uint64_t, bytes, setBytes)
    HTTP_CLOUD_FIELD(bool, cdnEnabled, setCdnEnabled)
    HTTP_CLOUD_FIELD(std::uint32_t, ttl, setTtl)
    HTTP_CLOUD_FIELD(std::string, cdnURL, setCdnURL)
    HTTP_CLOUD_FIELD(bool, logRetention, setLogRetention)
    HTTP_CLOUD_FIELD(std::string, referrerACL, setReferrerACL)
    HTTP_CLOUD_FIELD(std::string, useragentACL, setUseragentACL)

private:
    std::string name_;
    std::uint32_t count_ = 0;  // objects in it
    std::uint64_t bytes_ = 0;  // bytes of its objects
    bool cdnEnabled_ = false;
    std::uint32_t ttl_ = 0;  // seconds the content-delivery network keeps a copy
    std::string cdnURL_;
    bool logRetention_ = false;
    std::string referrerACL_, useragentACL_;
};

using HttpCloudFilesMetadata = std::map<std::string, std::string>;

// One object, from a listing or from the answer to a request for it.
class HttpCloudFilesObject {
public:
    static HttpCloudFilesObject object() { return {}; }

    HTTP_CLOUD_FIELD(std::string, name, setName)
    HTTP_CLOUD_FIELD(std::string, hash, setHash)
    HTTP_CLOUD_FIELD(std::uint64_t, bytes, setBytes)
    HTTP_CLOUD_FIELD(std::string, contentType, setContentType)
    HTTP_CLOUD_FIELD(std::optional<platform::Date>, lastModified, setLastModified)
    HTTP_CLOUD_FIELD(HttpData, data, setData)
    HTTP_CLOUD_FIELD(HttpCloudFilesMetadata, metadata, setMetadata)
    HttpCloudFilesMetadata& metadata() { return metadata_; }

private:
    std::string name_;  // its path in the container
    std::string hash_;  // the MD5 of its content in hexadecimal, as the service reports it
    std::uint64_t bytes_ = 0;
    std::string contentType_;
    std::optional<platform::Date> lastModified_;
    HttpData data_;
    HttpCloudFilesMetadata metadata_;  // "X-Object-Meta-" headers, under the rest of their names
};

#undef HTTP_CLOUD_FIELD

// Reads a container listing ("container" records with "name", "count", "bytes", "cdn_enabled",
// "ttl", "cdn_url", "log_retention", "referrer_acl", "useragent_acl").
class HttpCloudFilesContainerXMLParserDelegate : public HttpXmlHandler {
public:
    // Stops at the first error; the containers read completely before it are kept.
    void parse(std::span<const std::uint8_t> document);
    const std::vector<HttpCloudFilesContainer>& containerObjects() const { return containerObjects_; }

    void xmlStartElement(const std::string& name) override;
    void xmlCharacters(std::string_view text) override { currentContent_.append(text); }
    void xmlEndElement(const std::string& name) override;

private:
    std::vector<HttpCloudFilesContainer> containerObjects_;
    std::string currentContent_;
    std::optional<HttpCloudFilesContainer> currentObject_;
};

class HttpCloudFilesRequest : public HttpRequest {
public:
    using HttpRequest::HttpRequest;

    // --- The account (class-wide, set by the caller) ---
    // The user name and API key sent to the authentication address. (The plain request's own
    // username() is the user of an HTTP challenge, hence the prefix here.)
    static std::string sharedUsername();
    static void setSharedUsername(std::string username);
    static std::string apiKey();
    static void setApiKey(std::string key);
    // The authentication address, an https URL whose path is "/v1.0". None is built in: unset (or not
    // https), authentication fails with code 5 and the key is never sent.
    static std::string authenticationURL();
    static void setAuthenticationURL(std::string url);

    // --- What authentication gave ---
    static std::string authToken();
    static std::string storageURL();
    static std::string cdnManagementURL();

    // A GET to the authentication address with "X-Auth-User" and "X-Auth-Key"; a request without URL
    // (code 5 when run) when the address is unset or not https.
    static std::shared_ptr<HttpRequest> authenticationRequest();
    // Runs that request synchronously; on success keeps its "X-Auth-Token", "X-Storage-Url" and
    // "X-CDN-Management-Url". Returns its error, leaving what authentication gave before untouched.
    static std::optional<platform::Error> authenticate();

    // A date of the service's listings ("2011-03-04T05:06:07.123456", in UTC); nullopt otherwise.
    static std::optional<platform::Date> dateFromString(std::string_view text);

protected:
    // A request of kind T: method on address + suffix, carrying the token.
    template <class T>
    static std::shared_ptr<T> requestOn(const std::string& address, const std::string& suffix,
                                        std::string method);
    // The containers of the listing in request's body, read on first use.
    static const std::vector<HttpCloudFilesContainer>& containersOf(
        const HttpRequest& request, std::optional<std::vector<HttpCloudFilesContainer>>& cache);
    static std::string escapedContainer(std::string_view name);
};

// The account and its containers, on the storage address.
class HttpCloudFilesContainerRequest : public HttpCloudFilesRequest {
public:
    using HttpCloudFilesRequest::HttpCloudFilesRequest;

    // "/" + container + query, or the query alone without a container.
    static std::shared_ptr<HttpCloudFilesContainerRequest> storageRequestWithMethod(
        std::string method, const std::string& containerName, const std::string& queryString);
    static std::shared_ptr<HttpCloudFilesContainerRequest> storageRequestWithMethod(
        std::string method, const std::string& queryString);
    static std::shared_ptr<HttpCloudFilesContainerRequest> storageRequestWithMethod(std::string method);

    static std::shared_ptr<HttpCloudFilesContainerRequest> accountInfoRequest();
    static std::shared_ptr<HttpCloudFilesContainerRequest> listRequest();
    // Limit 0 sends none; an empty marker sends none.
    static std::shared_ptr<HttpCloudFilesContainerRequest> listRequestWithLimit(int limit,
                                                                                const std::string& marker);
    static std::shared_ptr<HttpCloudFilesContainerRequest> createContainerRequest(const std::string& name);
    static std::shared_ptr<HttpCloudFilesContainerRequest> deleteContainerRequest(const std::string& name);

    // Readers of the answer.
    std::uint64_t containerCount() const;
    std::uint64_t bytesUsed() const;
    const std::vector<HttpCloudFilesContainer>& containers();

private:
    std::optional<std::vector<HttpCloudFilesContainer>> containers_;
};

// The objects of one container, on the storage address.
class HttpCloudFilesObjectRequest : public HttpCloudFilesRequest {
public:
    using HttpCloudFilesRequest::HttpCloudFilesRequest;

    static std::shared_ptr<HttpCloudFilesObjectRequest> storageRequestWithMethod(
        std::string method, const std::string& containerName);
    static std::shared_ptr<HttpCloudFilesObjectRequest> storageRequestWithMethodQueryString(
        std::string method, const std::string& containerName, const std::string& queryString);
    static std::shared_ptr<HttpCloudFilesObjectRequest> storageRequestWithMethodObjectPath(
        std::string method, const std::string& containerName, const std::string& objectPath);

    static std::shared_ptr<HttpCloudFilesObjectRequest> containerInfoRequest(
        const std::string& containerName);
    static std::shared_ptr<HttpCloudFilesObjectRequest> objectInfoRequest(const std::string& containerName,
                                                                          const std::string& objectPath);
    static std::shared_ptr<HttpCloudFilesObjectRequest> listRequestWithContainer(
        const std::string& containerName, int limit = 0, const std::string& marker = {},
        const std::string& prefix = {}, const std::string& path = {});
    // "?format=xml", then "&limit=" above 0, "&marker=", "&prefix=" and "&path=" when given (escaped).
    static std::string queryStringWithContainer(const std::string& containerName, int limit,
                                                const std::string& marker, const std::string& prefix,
                                                const std::string& path);
    static std::shared_ptr<HttpCloudFilesObjectRequest> getObjectRequestWithContainer(
        const std::string& containerName, const std::string& objectPath);
    // An etag (the MD5 of the content in hexadecimal) is sent as "ETag" for the service to check;
    // empty sends none.
    static std::shared_ptr<HttpCloudFilesObjectRequest> putObjectRequestWithContainerObjectData(
        const std::string& containerName, const std::string& objectPath, const std::string& contentType,
        HttpData objectData, const HttpCloudFilesMetadata& metadata, const std::string& etag);
    // The body is streamed from file.
    static std::shared_ptr<HttpCloudFilesObjectRequest> putObjectRequestWithContainerFile(
        const std::string& containerName, const std::string& objectPath, const std::string& contentType,
        const std::string& file, const HttpCloudFilesMetadata& metadata, const std::string& etag);
    static std::shared_ptr<HttpCloudFilesObjectRequest> putObjectRequestWithContainer(
        const std::string& containerName, const HttpCloudFilesObject& object);
    // Replaces the object's metadata.
    static std::shared_ptr<HttpCloudFilesObjectRequest> postObjectRequestWithContainer(
        const std::string& containerName, const std::string& objectPath,
        const HttpCloudFilesMetadata& metadata);
    static std::shared_ptr<HttpCloudFilesObjectRequest> postObjectRequestWithContainer(
        const std::string& containerName, const HttpCloudFilesObject& object);
    static std::shared_ptr<HttpCloudFilesObjectRequest> deleteObjectRequestWithContainer(
        const std::string& containerName, const std::string& objectPath);

    const std::string& accountName() const { return accountName_; }
    void setAccountName(std::string name) { accountName_ = std::move(name); }
    const std::string& containerName() const { return containerName_; }
    void setContainerName(std::string name) { containerName_ = std::move(name); }

    // Readers of the answer.
    std::uint64_t containerObjectCount() const;
    std::uint64_t containerBytesUsed() const;
    // The object the answer describes: its headers, and its body as data.
    HttpCloudFilesObject object() const;
    // The objects of a listing, read on first use; a listing cut short by an error keeps the objects
    // read completely before it.
    const std::vector<HttpCloudFilesObject>& objects();

private:
    void addMetadataHeaders(const HttpCloudFilesMetadata& metadata);

    std::string accountName_;
    std::string containerName_;
    std::string objectPath_;  // of a request made for one object
    std::optional<std::vector<HttpCloudFilesObject>> objects_;
};

// The content-delivery settings of containers, on the CDN management address.
class HttpCloudFilesCDNRequest : public HttpCloudFilesRequest {
public:
    using HttpCloudFilesRequest::HttpCloudFilesRequest;

    static std::shared_ptr<HttpCloudFilesCDNRequest> cdnRequestWithMethodQuery(std::string method,
                                                                               const std::string& query);
    static std::shared_ptr<HttpCloudFilesCDNRequest> cdnRequestWithMethodContainerName(
        std::string method, const std::string& containerName);

    static std::shared_ptr<HttpCloudFilesCDNRequest> containerInfoRequest(const std::string& containerName);
    static std::shared_ptr<HttpCloudFilesCDNRequest> listRequest();
    // Limit 0 and an empty marker send nothing; enabledOnly sends "&enabled_only=true".
    static std::shared_ptr<HttpCloudFilesCDNRequest> listRequestWithLimit(int limit,
                                                                          const std::string& marker,
                                                                          bool enabledOnly);
    static std::shared_ptr<HttpCloudFilesCDNRequest> putRequestWithContainer(
        const std::string& containerName);
    // Always sends "X-Ttl".
    static std::shared_ptr<HttpCloudFilesCDNRequest> putRequestWithContainer(const std::string& containerName,
                                                                             int ttl);
    static std::shared_ptr<HttpCloudFilesCDNRequest> postRequestWithContainer(
        const std::string& containerName);
    // "X-Ttl" when ttl is above 0, and "X-CDN-Enabled" "True" or "False".
    static std::shared_ptr<HttpCloudFilesCDNRequest> postRequestWithContainer(
        const std::string& containerName, bool cdnEnabled, int ttl);

    const std::string& accountName() const { return accountName_; }
    void setAccountName(std::string name) { accountName_ = std::move(name); }
    const std::string& containerName() const { return containerName_; }
    void setContainerName(std::string name) { containerName_ = std::move(name); }

    // Readers of the answer.
    bool cdnEnabled() const;
    std::string cdnURI() const;
    std::string cdnSSLURI() const;
    std::uint64_t cdnTTL() const;
    const std::vector<HttpCloudFilesContainer>& containers();

private:
    std::string accountName_;
    std::string containerName_;
    std::optional<std::vector<HttpCloudFilesContainer>> containers_;
};
