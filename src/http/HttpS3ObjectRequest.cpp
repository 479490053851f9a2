/*
 * Builds signed requests for single objects of a bucket, and the records a bucket listing returns.
 * Each factory goes through requestWithBucket and then sets the method, the body or the copy
 * source. When the request starts, buildURL turns bucket, key and sub-resource into the address.
 * During signing, S3Headers, canonicalizedResource and stringToSignForHeaders supply the parts the
 * base signs. makeTwin lets the base's HEADRequest and copy produce requests of this kind, and the
 * listed-object records pass their bucket and key to the same factories.
 */
#include "http/HttpS3ObjectRequest.h"

#include "http/HttpStorageSupport.h"

// ---------------------------------------------------------------- Factories

std::shared_ptr<HttpS3ObjectRequest> HttpS3ObjectRequest::requestWithBucket(std::string bucket,
                                                                            std::string key) {
    // An empty sub-resource adds no query to the URL or to the signed resource.
    return requestWithBucket(std::move(bucket), std::move(key), std::string());
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3ObjectRequest::requestWithBucket(std::string bucket,
                                                                            std::string key,
                                                                            std::string subResource) {
    auto request = std::make_shared<HttpS3ObjectRequest>();
    request->setBucket(std::move(bucket));
    request->setKey(std::move(key));
    request->setSubResource(std::move(subResource));
    return request;
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3ObjectRequest::PUTRequestForData(HttpData data, std::string bucket,
                                                                            std::string key) {
    auto request = requestWithBucket(std::move(bucket), std::move(key));
    request->setPostBody(std::move(data));
    // No type is set here and there is no body file, so the signed Content-Type is
    // "application/octet-stream" unless setMimeType is called later.
    request->setRequestMethod("PUT");
    return request;
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3ObjectRequest::PUTRequestForFile(const std::string& path,
                                                                            std::string bucket,
                                                                            std::string key) {
    auto request = requestWithBucket(std::move(bucket), std::move(key));
    request->setShouldStreamPostDataFromDisk(true);
    request->setPostBodyFilePath(path);
    request->setRequestMethod("PUT");
    // When no type is found, none is stored; mimeType() then tries the file again and otherwise
    // falls back to "application/octet-stream".
    if (auto type = HttpRequest::mimeTypeForFileAtPath(path)) request->setMimeType(*type);
    return request;
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3ObjectRequest::DELETERequestWithBucket(std::string bucket,
                                                                                  std::string key) {
    auto request = requestWithBucket(std::move(bucket), std::move(key));
    request->setRequestMethod("DELETE");
    return request;
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3ObjectRequest::COPYRequestFromBucket(std::string sourceBucket,
                                                                                std::string sourceKey,
                                                                                std::string bucket,
                                                                                std::string key) {
    // The copy is a PUT without a body. Setting either source field makes isCopy true, which adds
    // the x-amz-copy-source header and makes the request sign as a plain PUT without a content
    // type.
    auto request = requestWithBucket(std::move(bucket), std::move(key));
    request->setRequestMethod("PUT");
    request->setSourceBucket(std::move(sourceBucket));
    request->setSourceKey(std::move(sourceKey));
    return request;
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3ObjectRequest::HEADRequestWithBucket(std::string bucket,
                                                                                std::string key) {
    auto request = requestWithBucket(std::move(bucket), std::move(key));
    request->setRequestMethod("HEAD");
    return request;
}

// ---------------------------------------------------------------- Addressing and signing

std::string HttpS3ObjectRequest::mimeType() const {
    // Order of choice: an explicit type, then the type of a streamed body file, then the generic
    // binary type.
    if (!mimeType_.empty()) return mimeType_;
    if (shouldStreamPostDataFromDisk() && !postBodyFilePath().empty())
        if (auto type = HttpRequest::mimeTypeForFileAtPath(postBodyFilePath())) return *type;
    return "application/octet-stream";
}

void HttpS3ObjectRequest::buildURL() {
    std::string rest = stringByURLEncodingForS3Path(key_);
    if (!subResource_.empty()) rest += "?" + subResource_;
    setURL(serviceURL(bucket_, rest));
}

std::map<std::string, std::string> HttpS3ObjectRequest::S3Headers() const {
    auto headers = HttpS3Request::S3Headers();
    // The encoded key always starts with "/", so source bucket "src" and key "a b" give
    // "src/a%20b".
    if (isCopy()) headers["x-amz-copy-source"] = sourceBucket_ + stringByURLEncodingForS3Path(sourceKey_);
    if (!storageClass_.empty()) headers["x-amz-storage-class"] = storageClass_;
    return headers;
}

std::string HttpS3ObjectRequest::canonicalizedResource() const {
    // Unlike in the URL, the bucket is part of the path here: bucket "photos", key "dir/x" and
    // sub-resource "acl" sign as "/photos/dir/x?acl".
    std::string resource = "/" + bucket_ + stringByURLEncodingForS3Path(key_);
    if (!subResource_.empty()) resource += "?" + subResource_;
    return resource;
}

std::string HttpS3ObjectRequest::stringToSignForHeaders(const std::string& canonicalHeaders,
                                                        const std::string& resource) {
    // Non-PUTs and copies leave the content-type line empty, as the base does.
    if (requestMethod() != "PUT" || isCopy())
        return HttpS3Request::stringToSignForHeaders(canonicalHeaders, resource);
    std::string type = mimeType();
    // The header is added here, while the base builds headers, so the Content-Type that is sent is
    // the same one that is signed.
    addRequestHeader("Content-Type", type);
    // The empty line after the method is the content digest, which this request does not send.
    return "PUT\n\n" + type + "\n" + dateString() + "\n" + canonicalHeaders + resource;
}

std::shared_ptr<HttpS3Request> HttpS3ObjectRequest::makeTwin(bool fullCopy) const {
    auto twin = std::make_shared<HttpS3ObjectRequest>();
    twin->bucket_ = bucket_;
    twin->key_ = key_;
    // A HEAD twin needs only bucket and key; the base then gives it this request's URL.
    if (fullCopy) {
        twin->sourceBucket_ = sourceBucket_;
        twin->sourceKey_ = sourceKey_;
        twin->mimeType_ = mimeType_;
        twin->subResource_ = subResource_;
        twin->storageClass_ = storageClass_;
    }
    return twin;
}

// ---------------------------------------------------------------- Listed objects

HttpS3BucketObject HttpS3BucketObject::objectWithBucket(std::string bucket) {
    HttpS3BucketObject object;
    object.setBucket(std::move(bucket));
    return object;
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3BucketObject::GETRequest() const {
    // Only bucket and key are passed; no method is set here.
    return HttpS3ObjectRequest::requestWithBucket(bucket_, key_);
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3BucketObject::PUTRequestWithFile(const std::string& path) const {
    return HttpS3ObjectRequest::PUTRequestForFile(path, bucket_, key_);
}

std::shared_ptr<HttpS3ObjectRequest> HttpS3BucketObject::DELETERequest() const {
    return HttpS3ObjectRequest::DELETERequestWithBucket(bucket_, key_);
}

std::string HttpS3BucketObject::description() const {
    // A missing date reads "(null)", and the size is printed in decimal.
    return "Key: " + key_ + " lastModified: " + httpstorage::descriptionOfDate(lastModified_) +
           " ETag: " + ETag_ + " size: " + std::to_string(size_) + " ownerID: " + ownerID_ +
           " ownerName: " + ownerName_;
}
