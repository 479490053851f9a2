// The list of an object-storage account's buckets, with their owner. See HttpS3Request.h for the
// signing every request of the service shares.
#pragma once

#include "http/HttpS3Request.h"

// A bucket as the list describes it.
class HttpS3Bucket {
public:
    static HttpS3Bucket bucketWithOwnerID(std::string ownerID, std::string ownerName);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::optional<platform::Date>& creationDate() const { return creationDate_; }
    void setCreationDate(std::optional<platform::Date> date) { creationDate_ = date; }
    const std::string& ownerID() const { return ownerID_; }
    void setOwnerID(std::string id) { ownerID_ = std::move(id); }
    const std::string& ownerName() const { return ownerName_; }
    void setOwnerName(std::string name) { ownerName_ = std::move(name); }

    // "Name: %@ creationDate: %@ ownerID: %@ ownerName: %@"
    std::string description() const;

private:
    std::string name_;
    std::optional<platform::Date> creationDate_;
    std::string ownerID_, ownerName_;
};

class HttpS3ServiceRequest : public HttpS3Request {
public:
    using HttpS3Request::HttpS3Request;

    // A GET of the bucket list (its URL is built when it starts).
    static std::shared_ptr<HttpS3ServiceRequest> serviceRequest();

    const std::vector<HttpS3Bucket>& buckets() const { return buckets_; }
    const std::string& ownerID() const { return ownerID_; }
    const std::string& ownerName() const { return ownerName_; }

    void buildURL() override;

protected:
    void didStartElement(const std::string& name) override;
    void didEndElement(const std::string& name) override;
    std::shared_ptr<HttpS3Request> makeTwin(bool fullCopy) const override;

private:
    std::vector<HttpS3Bucket> buckets_;
    std::optional<HttpS3Bucket> currentBucket_;
    std::string ownerID_, ownerName_;
};
