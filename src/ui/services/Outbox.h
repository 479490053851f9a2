// The folders where messages wait for a sender that this machine does not have: mail to send in
// Folders::applicationSupport()/Outbox, drafts in Drafts, posts in Outbox/Posts, text messages in
// Outbox/SMS; and the files a mail handed to the desktop's mail program attaches, in
// Folders::caches()/Mail attachments. Each message is its own file, written atomically and readable
// by the user alone (mode 0600, folders 0700), under the folder's lock. Each folder is one of the
// program's own (messageFolder, OwnFolder.h): what stands at a message's name that is no file of ours is
// set aside, never followed, and what writes killed midway left goes at a process's first write there.
#pragma once

#include "platform/Error.h"
#include "platform/OwnFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform::ui {

std::filesystem::path mailOutboxFolder();
std::filesystem::path mailDraftsFolder();
std::filesystem::path postsOutboxFolder();
std::filesystem::path smsOutboxFolder();
std::filesystem::path mailAttachmentsFolder();

// A folder of messages as a store: its files are messages (".eml"), bodies handed over (".txt"), and
// canWriteToFolder's probe.
OwnFolder messageFolder(const std::filesystem::path& folder);

// True when a file can be written in folder (made when missing).
bool canWriteToFolder(const std::filesystem::path& folder);

// Writes bytes as a new file named "<time>-<random>.<extension>" in folder (made when missing); the
// file's path, or why it could not be written.
std::variant<std::filesystem::path, Error> writeNewMessageFile(const std::filesystem::path& folder,
                                                               std::string_view extension,
                                                               std::string_view bytes);
// Writes bytes as folder/name (folder made when missing), in place of a file of that name.
std::variant<std::filesystem::path, Error> writeMessageFile(const std::filesystem::path& folder,
                                                            const std::string& name, std::string_view bytes);

}  // namespace platform::ui
