// Requests of an object-storage service that signs each request with a shared secret. The base adds
// the date, the service's own "x-amz-" headers and the signature (an HMAC-SHA1 of a text made from the
// method, content type, date, those headers and the resource); it reads the XML answers, and turns an
// error document into a failure. The kinds: HttpS3ServiceRequest (the list of buckets),
// HttpS3BucketRequest (one bucket: create, delete, list with prefix, marker, delimiter and page size)
// and HttpS3ObjectRequest (one object: get, put from memory or a file, copy, delete, head). Nothing in
// the system sends them: they are the library's own interface.
//
// The service's host (S3Host, which may carry a port) has no built-in value: unset, a request fails with
// code 5. Requests go over https unless requestScheme is set to "http". The secret is only ever used
// to sign; it is neither sent nor logged.
#pragma once

#include "http/HttpRequest.h"
#include "http/HttpXmlReader.h"
#include "platform/DateFormatter.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HttpS3Request : public HttpRequest, private HttpXmlHandler {
public:
    // With no URL the request builds its own from its fields when it starts.
    explicit HttpS3Request(std::optional<platform::net::Url> url = std::nullopt);

    // Keys of this request; empty ones are taken from the shared keys when the request is signed.
    const std::string& accessKey() const { return accessKey_; }
    void setAccessKey(std::string key) { accessKey_ = std::move(key); }
    const std::string& secretAccessKey() const { return secretAccessKey_; }
    void setSecretAccessKey(std::string key) { secretAccessKey_ = std::move(key); }
    // "https" unless set.
    const std::string& requestScheme() const { return requestScheme_; }
    void setRequestScheme(std::string scheme) { requestScheme_ = std::move(scheme); }
    // The "Date" sent and signed; now when the request is signed without one.
    const std::string& dateString() const { return dateString_; }
    void setDateString(std::string date) { dateString_ = std::move(date); }
    void setDate(platform::Date date);
    // The value of "x-amz-acl" ("private", "public-read"...); none when empty.
    const std::string& accessPolicy() const { return accessPolicy_; }
    void setAccessPolicy(std::string policy) { accessPolicy_ = std::move(policy); }

    // The URL from the request's fields; the base has none to build.
    virtual void buildURL() {}
    // The service's own headers, by lower-case name (so in the order they are signed).
    virtual std::map<std::string, std::string> S3Headers() const;
    // The resource the signature covers.
    virtual std::string canonicalizedResource() const { return "/"; }
    // method, two empty lines (content digest and type), date, the canonical headers, the resource.
    virtual std::string stringToSignForHeaders(const std::string& canonicalHeaders,
                                               const std::string& resource);

    // The HEAD twin, of the same kind and with the same keys.
    std::shared_ptr<HttpRequest> HEADRequest() override;
    // Also copies the keys, the scheme and the access policy.
    std::shared_ptr<HttpRequest> copy() const override;

    // While an XML answer is read: the text of the current element and the open elements.
    const std::string& currentXMLElementContent() const { return currentXMLElementContent_; }
    const std::vector<std::string>& currentXMLElementStack() const { return currentXMLElementStack_; }

    // --- Class-wide ---
    static std::string sharedAccessKey();
    static void setSharedAccessKey(std::string key);
    static std::string sharedSecretAccessKey();
    static void setSharedSecretAccessKey(std::string key);
    // "objects.example:8443": buckets are addressed as "<bucket>.<host>".
    static std::string S3Host();
    static void setS3Host(std::string host);
    // The calling thread's formatters: requests' dates ("Fri, 4 Mar 2011 12:00:00 +0000") and answers'
    // dates ("2011-03-04T12:00:00.000Z"), in the POSIX locale and UTC.
    static const platform::DateFormatter& S3RequestDateFormatter();
    static const platform::DateFormatter& S3ResponseDateFormatter();
    // The HMAC-SHA1 of text under key (both UTF-8), in Base64.
    static std::string HMACSHA1withKey(std::string_view key, std::string_view text);
    // A key as a path: every character but letters, digits, "-", ".", "_" and "/" percent-escaped in
    // UTF-8, with a "/" in front unless there is one; "/" for no key.
    static std::string stringByURLEncodingForS3Path(std::string_view path);

protected:
    void main() override;
    void buildRequestHeaders() override;
    // Reads an XML answer first: an error document fails the request, a "RequestTimeout" one retries
    // it once on a new connection.
    void requestFinished() override;

    // Element events of an XML answer. The base end handler reads "Message" and "Code"; subclasses read
    // their own elements and leave the others to it.
    virtual void didStartElement(const std::string&) {}
    virtual void didEndElement(const std::string& name);

    // scheme://bucket.host + rest ("scheme://host" + rest without a bucket); nullopt while S3Host is unset
    // or when that is not a URL.
    std::optional<platform::net::Url> serviceURL(const std::string& bucket, const std::string& rest) const;

    // A new request of the same kind carrying what a HEAD twin needs, or every field for a copy.
    virtual std::shared_ptr<HttpS3Request> makeTwin(bool fullCopy) const;
    void copyS3SettingsTo(HttpS3Request& other) const;

private:
    void xmlStartElement(const std::string& name) override;
    void xmlCharacters(std::string_view text) override { currentXMLElementContent_.append(text); }
    void xmlEndElement(const std::string& name) override;

    std::string accessKey_, secretAccessKey_;
    std::string requestScheme_ = "https";
    std::string dateString_;
    std::string accessPolicy_;
    std::string currentXMLElementContent_;
    std::vector<std::string> currentXMLElementStack_;
    bool retriedFromAnswer_ = false;  // the answer asked for a new attempt, which is under way
};
