// The feedback client's inbox on disk: the issues this installation sent and their comment threads,
// in the SQLite file "issues.db" of the client's data folder. New issues and replies go in as soon as
// they are queued, the tracker's answers correct them, and each reply ping replaces the whole inbox.
#pragma once

#include "feedback/FCComment.h"
#include "feedback/FCIssue.h"
#include "feedback/SQDatabase.h"
#include "platform/Locks.h"
#include "platform/Value.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FCIssueStore {
public:
    // The store of FC::instance().dataDirPath(), made on first use; nullptr (logged) while the file
    // cannot be opened: every call tries again, and meanwhile the inbox counts as empty.
    static FCIssueStore* instance();
    // Why the last instance() could not open the store, in one line ("database is locked (SQLite
    // error 5)"); empty when it could.
    static const std::string& openFailure();
    // For tests: the next instance() opens the store again (after a change of home folder).
    static void resetForTesting();

    // A store on the file at path, its tables created when missing; nullptr when it cannot be opened,
    // with *why set.
    static std::unique_ptr<FCIssueStore> storeAtPath(const std::filesystem::path& path,
                                                     std::string* why = nullptr);

    FCIssueStore(const FCIssueStore&) = delete;
    FCIssueStore& operator=(const FCIssueStore&) = delete;

    int count();
    // The number of issues; nullopt (lastFailure() says why) when the inbox could not be read, as
    // while another process holds its database past the wait.
    std::optional<int> issueCount();
    // Issues with replies the user has not read.
    int newIssueCount();
    // The index-th issue by latest update, its thread holding its latest comment only (its status
    // is not read). nullopt past the last issue.
    std::optional<FCIssue> newIssueAtIndex(unsigned index);
    std::optional<FCComment> newLastCommentFor(const FCIssue& issue);
    std::vector<FCComment> loadCommentsFor(const FCIssue& issue);

    // An empty body is stored as "No Comment".
    bool insertComment(const FCComment& comment, const std::string& issueKey);
    bool issueExists(const FCIssue& issue);
    bool updateIssue(const FCIssue& issue);
    // An empty summary or description is stored as "No Description".
    bool insertIssue(const FCIssue& issue);
    // Clears the issue's unread flag, in the store and in issue.
    bool markAsRead(FCIssue& issue);
    // Gives the row made when the issue was queued the key the tracker assigned.
    bool updateIssueByUUID(const FCIssue& issue);
    bool issueExistsIssueByUUID(const std::string& requestId);
    bool commentExistsIssueByUUID(const std::string& requestId);
    bool insertOrUpdateIssue(const FCIssue& issue);

    // Replaces the inbox with a ping answer's "issuesWithComments" (issue objects, each with its
    // "comments"), all or nothing: on any failure the previous inbox stays and the answer is false.
    // An answer without issues changes nothing. One row per request id (an upload the tracker took
    // twice shows once, with both threads), and an issue is unread only when the tracker says it has
    // updates and it was unread already or holds a reply by someone else newer than those the inbox
    // held: the person's own comments never count as new.
    bool updateWithData(const platform::Value& data);

    // Creates the tables when missing; with dropFirst, drops them before.
    bool createSchema(bool dropFirst);

    // What the last change that failed was refused with, in one line ("database or disk is full
    // (SQLite error 13)"); nullopt while none failed.
    const std::optional<std::string>& lastFailure() const { return lastFailure_; }

    // For tests: the connection itself.
    SQDatabase& database() { return *db_; }

private:
    // What the inbox showed of an issue before an answer replaces it.
    struct Seen {
        bool unread = false;
        double newestReply = -1;  // milliseconds since 1970 of its newest comment by someone else
    };
    explicit FCIssueStore(std::unique_ptr<SQDatabase> db);
    std::map<std::string, Seen> seenByKey();
    std::optional<FCComment> commentOf(SQResultSet& rs);
    void logDatabaseError(int line, const char* function);

    std::unique_ptr<SQDatabase> db_;
    platform::RecursiveLock lock_;  // held by every change
    std::optional<std::string> lastFailure_;
};
