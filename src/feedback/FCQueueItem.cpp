/*
 * Builds, recognises and serialises send-queue items. Ids are "fc-" plus a UUID, and isItemId
 * accepts only that prefix followed by 1 to 64 letters, digits or dashes. archive writes the
 * fields as a binary property-list dictionary and refuses results over kMaxFileBytes. fromArchive
 * parses under a budget of the same size and rebuilds the item, keeping only the attachments that
 * decode.
 */
#include "feedback/FCQueueItem.h"

#include "platform/PropertyList.h"
#include "platform/Random.h"

#include <algorithm>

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

bool FCQueueItem::isItemId(std::string_view id) {
    constexpr std::string_view kPrefix = "fc-";
    // For example, "fc-" alone (3 characters) fails, as does a 65-character suffix (68 > 67); a
    // 36-character UUID passes.
    if (!id.starts_with(kPrefix) || id.size() == kPrefix.size() || id.size() > kPrefix.size() + 64)
        return false;
    // Rejecting "/", "." and every other character keeps an id from naming a path outside the
    // outbox.
    return std::all_of(id.begin() + kPrefix.size(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

std::optional<FCQueueItem> FCQueueItem::fromArchive(std::string_view bytes) {
    // An item holds its attachments whole: its bytes may come to the file's own size.
    static constexpr platform::PropertyListBudget kItemBudget{kMaxFileBytes, std::uint64_t{1} << 18,
                                                              kMaxFileBytes};
    auto root = platform::parsePropertyList(bytes, nullptr, kItemBudget);
    // A parse failure or a non-dictionary root gives nullopt; from here on, missing fields take
    // defaults.
    if (!root || !root->isDictionary()) return std::nullopt;
    auto string = [&](std::string_view key) -> std::optional<std::string> {
        const Value* value = root->find(key);
        return value && value->isString() ? std::optional(value->string()) : std::nullopt;
    };
    std::vector<FCAttachmentItem> attachments;
    if (const Value* parts = root->find("attachments"); parts && parts->isArray()) {
        for (const Value& part : parts->asArray()) {
            // An attachment that fails to decode is dropped, and the item comes back with the
            // rest.
            if (auto attachment = FCAttachmentItem::decode(part))
                attachments.push_back(std::move(*attachment));
        }
    }
    // A missing uuid or type becomes an empty string; the queue's readItem then rejects an item
    // whose uuid differs from its file name.
    return FCQueueItem(string("itemUuid").value_or(""), string("type").value_or(""), std::move(attachments),
                       string("originalIssueKey"));
}

std::optional<std::string> FCQueueItem::archive(std::string* error) const {
    Value::Array parts;
    for (const auto& attachment : attachments_) parts.emplace_back(attachment.encode());
    Value::Dictionary root{{"itemUuid", uuid_}, {"type", type_}, {"attachments", std::move(parts)}};
    // Written only when set, so fromArchive reads its absence back as no key.
    if (originalIssueKey_) root.emplace("originalIssueKey", *originalIssueKey_);
    std::string why;
    auto bytes = platform::serializePropertyList(Value(std::move(root)), platform::PlistFormat::Binary, &why);
    if (bytes && bytes->size() <= kMaxFileBytes) return bytes;
    if (bytes)
        why = "the item would take " + std::to_string((bytes->size() + (1u << 20) - 1) >> 20) +
              " MB, more than the " + std::to_string(kMaxFileBytes >> 20) + " MB one item may hold";
    // When serialising fails, why keeps the serializer's own reason.
    if (error) *error = std::move(why);
    return std::nullopt;
}
