// One object of an object-storage bucket (get, put from memory or a file, copy, delete, head), and the
// record of an object that a bucket listing gives. See HttpS3Request.h for the signing they share.
#pragma once

#include "http/HttpS3Request.h"

#include <cstdint>

class HttpS3ObjectRequest : public HttpS3Request {
public:
    using HttpS3Request::HttpS3Request;

    static std::shared_ptr<HttpS3ObjectRequest> requestWithBucket(std::string bucket, std::string key);
    static std::shared_ptr<HttpS3ObjectRequest> requestWithBucket(std::string bucket, std::string key,
                                                                  std::string subResource);
    static std::shared_ptr<HttpS3ObjectRequest> PUTRequestForData(HttpData data, std::string bucket,
                                                                  std::string key);
    // The body is streamed from the file; its type is the file's.
    static std::shared_ptr<HttpS3ObjectRequest> PUTRequestForFile(const std::string& path, std::string bucket,
                                                                  std::string key);
    static std::shared_ptr<HttpS3ObjectRequest> DELETERequestWithBucket(std::string bucket, std::string key);
    // A PUT on the target that the service fills from the source.
    static std::shared_ptr<HttpS3ObjectRequest> COPYRequestFromBucket(std::string sourceBucket,
                                                                      std::string sourceKey,
                                                                      std::string bucket, std::string key);
    static std::shared_ptr<HttpS3ObjectRequest> HEADRequestWithBucket(std::string bucket, std::string key);

    const std::string& bucket() const { return bucket_; }
    void setBucket(std::string bucket) { bucket_ = std::move(bucket); }
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    const std::string& sourceBucket() const { return sourceBucket_; }
    void setSourceBucket(std::string bucket) { sourceBucket_ = std::move(bucket); }
    const std::string& sourceKey() const { return sourceKey_; }
    void setSourceKey(std::string key) { sourceKey_ = std::move(key); }
    const std::string& subResource() const { return subResource_; }
    void setSubResource(std::string subResource) { subResource_ = std::move(subResource); }
    const std::string& storageClass() const { return storageClass_; }
    void setStorageClass(std::string storageClass) { storageClass_ = std::move(storageClass); }
    // The value set; else the type of the body file; else "application/octet-stream".
    std::string mimeType() const;
    void setMimeType(std::string type) { mimeType_ = std::move(type); }

    void buildURL() override;
    // Adds "x-amz-copy-source" (copies) and "x-amz-storage-class" (when set).
    std::map<std::string, std::string> S3Headers() const override;
    std::string canonicalizedResource() const override;
    // A PUT that is not a copy signs its content type (and sends it as "Content-Type").
    std::string stringToSignForHeaders(const std::string& canonicalHeaders,
                                       const std::string& resource) override;

protected:
    std::shared_ptr<HttpS3Request> makeTwin(bool fullCopy) const override;

private:
    bool isCopy() const { return !sourceBucket_.empty() || !sourceKey_.empty(); }

    std::string bucket_, key_;
    std::string sourceBucket_, sourceKey_;
    std::string mimeType_;
    std::string subResource_;
    std::string storageClass_;
};

// An object as a bucket listing describes it.
class HttpS3BucketObject {
public:
    static HttpS3BucketObject objectWithBucket(std::string bucket);

    const std::string& bucket() const { return bucket_; }
    void setBucket(std::string bucket) { bucket_ = std::move(bucket); }
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    const std::optional<platform::Date>& lastModified() const { return lastModified_; }
    void setLastModified(std::optional<platform::Date> date) { lastModified_ = date; }
    const std::string& ETag() const { return ETag_; }
    void setETag(std::string tag) { ETag_ = std::move(tag); }
    std::uint64_t size() const { return size_; }
    void setSize(std::uint64_t size) { size_ = size; }
    const std::string& ownerID() const { return ownerID_; }
    void setOwnerID(std::string id) { ownerID_ = std::move(id); }
    const std::string& ownerName() const { return ownerName_; }
    void setOwnerName(std::string name) { ownerName_ = std::move(name); }

    // Requests for this object.
    std::shared_ptr<HttpS3ObjectRequest> GETRequest() const;
    std::shared_ptr<HttpS3ObjectRequest> PUTRequestWithFile(const std::string& path) const;
    std::shared_ptr<HttpS3ObjectRequest> DELETERequest() const;

    // "Key: %@ lastModified: %@ ETag: %@ size: %llu ownerID: %@ ownerName: %@"
    std::string description() const;

private:
    std::string bucket_, key_;
    std::optional<platform::Date> lastModified_;
    std::string ETag_;
    std::uint64_t size_ = 0;
    std::string ownerID_, ownerName_;
};
