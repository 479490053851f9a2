/*
 * Lists an account's buckets by reading the service's XML answer. The owner ID and name are
 * remembered as they are read. Each Bucket element opens a record that takes those owner values,
 * and its end appends the record to buckets_.
 */
#include "http/HttpS3ServiceRequest.h"

#include "http/HttpStorageSupport.h"

HttpS3Bucket HttpS3Bucket::bucketWithOwnerID(std::string ownerID, std::string ownerName) {
    HttpS3Bucket bucket;
    bucket.setOwnerID(std::move(ownerID));
    bucket.setOwnerName(std::move(ownerName));
    return bucket;
}

std::string HttpS3Bucket::description() const {
    return "Name: " + name_ + " creationDate: " + httpstorage::descriptionOfDate(creationDate_) +
           " ownerID: " + ownerID_ + " ownerName: " + ownerName_;
}

std::shared_ptr<HttpS3ServiceRequest> HttpS3ServiceRequest::serviceRequest() {
    return std::make_shared<HttpS3ServiceRequest>();
}

void HttpS3ServiceRequest::buildURL() {
    setURL(serviceURL(std::string(), std::string()));
}

void HttpS3ServiceRequest::didStartElement(const std::string& name) {
    // The owner must come before the buckets in the document; a bucket opened earlier keeps empty
    // owner fields.
    if (name == "Bucket") currentBucket_ = HttpS3Bucket::bucketWithOwnerID(ownerID_, ownerName_);
}

void HttpS3ServiceRequest::didEndElement(const std::string& name) {
    const std::string& text = currentXMLElementContent();
    if (name == "ID") {
        ownerID_ = text;
    } else if (name == "DisplayName") {
        ownerName_ = text;
    } else if (currentBucket_ && name == "Name") {
        currentBucket_->setName(text);
    } else if (currentBucket_ && name == "CreationDate") {
        currentBucket_->setCreationDate(S3ResponseDateFormatter().dateFromString(text));
    } else if (name == "Bucket") {
        if (currentBucket_) buckets_.push_back(std::move(*currentBucket_));
        currentBucket_.reset();
    } else {
        // Message and Code reach the base here, so error documents still fail or retry the
        // request.
        HttpS3Request::didEndElement(name);
    }
}

std::shared_ptr<HttpS3Request> HttpS3ServiceRequest::makeTwin(bool) const {
    return std::make_shared<HttpS3ServiceRequest>();
}
