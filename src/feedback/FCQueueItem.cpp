#include "feedback/FCQueueItem.h"

#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/Random.h"

using platform::Value;

FCQueueItem::FCQueueItem(std::string uuid, std::string type, std::vector<FCAttachmentItem> attachments,
                         std::optional<std::string> issueKey)
    : uuid_(std::move(uuid)),
      type_(std::move(type)),
      attachments_(std::move(attachments)),
      originalIssueKey_(std::move(issueKey)) {}

std::string FCQueueItem::generateUniqueId() {
    return "fc-" + platform::uuidString();
}

std::optional<FCQueueItem> FCQueueItem::queueItemFromFile(const std::filesystem::path& path) {
    auto archive = platform::readPropertyListFile(path);
    if (!archive || !archive->isDictionary()) return std::nullopt;
    auto string = [&](std::string_view key) -> std::optional<std::string> {
        const Value* value = archive->find(key);
        return value && value->isString() ? std::optional(value->string()) : std::nullopt;
    };
    std::vector<FCAttachmentItem> attachments;
    if (const Value* parts = archive->find("attachments"); parts && parts->isArray()) {
        for (const Value& part : parts->asArray()) {
            if (auto attachment = FCAttachmentItem::decode(part))
                attachments.push_back(std::move(*attachment));
        }
    }
    return FCQueueItem(string("itemUuid").value_or(""), string("type").value_or(""), std::move(attachments),
                       string("originalIssueKey"));
}

bool FCQueueItem::writeToFile(const std::filesystem::path& path) const {
    Value::Array parts;
    for (const auto& attachment : attachments_) parts.emplace_back(attachment.encode());
    Value::Dictionary archive{{"itemUuid", uuid_}, {"type", type_}, {"attachments", std::move(parts)}};
    if (originalIssueKey_) archive.emplace("originalIssueKey", *originalIssueKey_);
    std::string error;
    if (platform::writePropertyListFile(path, Value(std::move(archive)), platform::PlistFormat::Binary,
                                        &error))
        return true;
    platform::log(platform::LogLevel::Error, "cannot write queue item " + path.string() + ": " + error);
    return false;
}
