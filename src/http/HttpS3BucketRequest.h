// One bucket of an object-storage service: create it, delete it, or list what it holds (a page of
// objects and the common prefixes under a delimiter). See HttpS3Request.h for the signing they share.
#pragma once

#include "http/HttpS3ObjectRequest.h"

#include <cstdint>

class HttpS3BucketRequest : public HttpS3Request {
public:
    using HttpS3Request::HttpS3Request;

    // A listing (GET).
    static std::shared_ptr<HttpS3BucketRequest> requestWithBucket(std::string bucket);
    static std::shared_ptr<HttpS3BucketRequest> requestWithBucket(std::string bucket,
                                                                  std::string subResource);
    static std::shared_ptr<HttpS3BucketRequest> PUTRequestWithBucket(std::string bucket);
    static std::shared_ptr<HttpS3BucketRequest> DELETERequestWithBucket(std::string bucket);

    const std::string& bucket() const { return bucket_; }
    void setBucket(std::string bucket) { bucket_ = std::move(bucket); }
    const std::string& subResource() const { return subResource_; }
    void setSubResource(std::string subResource) { subResource_ = std::move(subResource); }
    // Listing arguments; empty ones (and a count of 0 or less) are not sent.
    const std::string& prefix() const { return prefix_; }
    void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    const std::string& marker() const { return marker_; }
    void setMarker(std::string marker) { marker_ = std::move(marker); }
    std::int32_t maxResultCount() const { return maxResultCount_; }
    void setMaxResultCount(std::int32_t count) { maxResultCount_ = count; }
    const std::string& delimiter() const { return delimiter_; }
    void setDelimiter(std::string delimiter) { delimiter_ = std::move(delimiter); }

    // The listing read from the answer.
    const std::vector<HttpS3BucketObject>& objects() const { return objects_; }
    const std::vector<std::string>& commonPrefixes() const { return commonPrefixes_; }
    // More keys follow: ask again with the last key (or common prefix) as the marker.
    bool isTruncated() const { return isTruncated_; }

    void buildURL() override;
    std::string canonicalizedResource() const override;

protected:
    void didStartElement(const std::string& name) override;
    void didEndElement(const std::string& name) override;
    std::shared_ptr<HttpS3Request> makeTwin(bool fullCopy) const override;

private:
    std::string bucket_, subResource_, prefix_, marker_;
    std::int32_t maxResultCount_ = 0;
    std::string delimiter_;
    std::optional<HttpS3BucketObject> currentObject_;
    std::vector<HttpS3BucketObject> objects_;
    std::vector<std::string> commonPrefixes_;
    bool isTruncated_ = false;
};
