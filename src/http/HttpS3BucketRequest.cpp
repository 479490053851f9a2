/*
 * Builds, signs and parses requests on one bucket of the object-storage service. The factory
 * functions set the bucket, optional sub-resource and method, and buildURL turns the listing
 * fields into a query string. The XML parser's callbacks then fill objects_, commonPrefixes_ and
 * isTruncated_ from a listing answer. Element names this class does not handle go to
 * HttpS3Request. makeTwin copies the bucket, and all the request fields only on a full copy.
 */
#include "http/HttpS3BucketRequest.h"

#include "http/HttpStorageSupport.h"
#include "net/Url.h"

std::shared_ptr<HttpS3BucketRequest> HttpS3BucketRequest::requestWithBucket(std::string bucket) {
    // An empty sub-resource means no "?sub-resource" part in the URL or the canonicalized
    // resource.
    return requestWithBucket(std::move(bucket), std::string());
}

std::shared_ptr<HttpS3BucketRequest> HttpS3BucketRequest::requestWithBucket(std::string bucket,
                                                                            std::string subResource) {
    auto request = std::make_shared<HttpS3BucketRequest>();
    request->setBucket(std::move(bucket));
    request->setSubResource(std::move(subResource));
    return request;
}

std::shared_ptr<HttpS3BucketRequest> HttpS3BucketRequest::PUTRequestWithBucket(std::string bucket) {
    auto request = requestWithBucket(std::move(bucket));
    request->setRequestMethod("PUT");
    return request;
}

std::shared_ptr<HttpS3BucketRequest> HttpS3BucketRequest::DELETERequestWithBucket(std::string bucket) {
    auto request = requestWithBucket(std::move(bucket));
    request->setRequestMethod("DELETE");
    return request;
}

void HttpS3BucketRequest::buildURL() {
    // For example, a sub-resource "acl" with prefix "a&b" and a count of 10 gives
    // "/?acl&prefix=…&max-keys=10", the prefix escaped. Without a sub-resource, the query starts
    // with "?".
    std::string rest = subResource_.empty() ? "" : "/?" + subResource_;
    // Values are escaped whole, so that "&", "=" or "+" in a prefix stay part of it.
    std::string query;
    auto add = [&](std::string_view name, const std::string& value) {
        if (value.empty()) return;
        query += (query.empty() ? "" : "&") + std::string(name) + "=" + platform::net::percentEscape(value);
    };
    add("prefix", prefix_);
    add("marker", marker_);
    add("delimiter", delimiter_);
    // A count of 0 or less is not sent.
    if (maxResultCount_ > 0) add("max-keys", std::to_string(maxResultCount_));
    if (!query.empty()) rest += (subResource_.empty() ? "?" : "&") + query;
    setURL(serviceURL(bucket_, rest));
}

std::string HttpS3BucketRequest::canonicalizedResource() const {
    // The canonicalized resource is "/bucket/" or "/bucket/?acl". The listing arguments are never
    // part of it.
    return "/" + bucket_ + "/" + (subResource_.empty() ? "" : "?" + subResource_);
}

void HttpS3BucketRequest::didStartElement(const std::string& name) {
    // A new object is started for each Contents element; the elements that follow fill it until
    // Contents ends.
    if (name == "Contents") currentObject_ = HttpS3BucketObject::objectWithBucket(bucket_);
}

void HttpS3BucketRequest::didEndElement(const std::string& name) {
    const std::string& text = currentXMLElementContent();
    const auto& stack = currentXMLElementStack();
    if (name == "Contents") {
        if (currentObject_) objects_.push_back(std::move(*currentObject_));
        currentObject_.reset();
    } else if (currentObject_ && name == "Key") {
        currentObject_->setKey(text);
    } else if (currentObject_ && name == "ETag") {
        currentObject_->setETag(text);
    } else if (currentObject_ && name == "ID") {
        currentObject_->setOwnerID(text);
    } else if (currentObject_ && name == "DisplayName") {
        currentObject_->setOwnerName(text);
    } else if (currentObject_ && name == "LastModified") {
        currentObject_->setLastModified(S3ResponseDateFormatter().dateFromString(text));
    } else if (currentObject_ && name == "Size") {
        currentObject_->setSize(httpstorage::unsignedValue(text));
    } else if (name == "Prefix" && stack.size() >= 2 && stack[stack.size() - 2] == "CommonPrefixes") {
        commonPrefixes_.push_back(text);
    } else if (name == "IsTruncated") {
        isTruncated_ = text == "true";
    } else {
        // Elements this class does not handle, including Key or Size outside Contents, go to the
        // base class.
        HttpS3Request::didEndElement(name);
    }
}

std::shared_ptr<HttpS3Request> HttpS3BucketRequest::makeTwin(bool fullCopy) const {
    auto twin = std::make_shared<HttpS3BucketRequest>();
    twin->bucket_ = bucket_;
    // A twin that is not a full copy keeps only the bucket. The listing results are never copied.
    if (fullCopy) {
        twin->subResource_ = subResource_;
        twin->prefix_ = prefix_;
        twin->marker_ = marker_;
        twin->maxResultCount_ = maxResultCount_;
        twin->delimiter_ = delimiter_;
    }
    return twin;
}
