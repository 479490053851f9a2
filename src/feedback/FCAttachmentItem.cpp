/*
 * Holds one attachment (name, data, type, content type, optional filename format) and converts it
 * to and from a value dictionary; decode accepts any dictionary and fills in defaults for whatever
 * is missing.
 */
#include "feedback/FCAttachmentItem.h"

using platform::Value;

FCAttachmentItem::FCAttachmentItem(std::string name, Value::Data data, int type, std::string contentType,
                                   std::optional<std::string> filenameFormat)
    : name_(std::move(name)),
      filenameFormat_(std::move(filenameFormat)),
      contentType_(std::move(contentType)),
      type_(type),
      data_(std::move(data)) {}

Value::Dictionary FCAttachmentItem::encode() const {
    Value::Dictionary archive{
        {"name", name_}, {"contentType", contentType_}, {"type", type_}, {"data", data_}};
    // The format is written only when present, so a decode of this archive gives nullopt back for
    // it.
    if (filenameFormat_) archive.emplace("filenameFormat", *filenameFormat_);
    return archive;
}

std::optional<FCAttachmentItem> FCAttachmentItem::decode(const Value& archive) {
    // Only a non-dictionary fails; a dictionary of any shape still yields an item.
    if (!archive.isDictionary()) return std::nullopt;
    auto string = [&](std::string_view key) -> std::optional<std::string> {
        const Value* value = archive.find(key);
        return value && value->isString() ? std::optional(value->string()) : std::nullopt;
    };
    const Value* type = archive.find("type");
    const Value* data = archive.find("data");
    // Missing or wrongly typed fields default to an empty name, empty data, type 0 and an empty
    // content type; an integer type is narrowed to int.
    return FCAttachmentItem(string("name").value_or(""),
                            data && data->isData() ? data->bytes() : Value::Data{},
                            type && type->isInteger() ? static_cast<int>(type->integer()) : 0,
                            string("contentType").value_or(""), string("filenameFormat"));
}
