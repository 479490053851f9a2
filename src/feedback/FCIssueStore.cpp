/*
 * Keeps one process-wide inbox store and maps issues and comments to the ISSUE and COMMENT tables
 * of its SQLite database. The store is opened lazily on the feedback client's data folder, and
 * each call tries again while opening fails. Each change takes the recursive lock_, so compound
 * steps such as insert-or-update and the whole ping replacement can call the single-row methods
 * while already holding it. logDatabaseError both logs a failure with its source line and function
 * and keeps the message for lastFailure(). A ping answer goes through updateWithData, which reads
 * the old unread state and then drops and refills both tables inside one transaction.
 */
#include "feedback/FCIssueStore.h"
#include "feedback/FCLocalized.h"

#include "feedback/FC.h"
#include "platform/Bundle.h"
#include "platform/EndSignals.h"
#include "platform/Log.h"
#include "platform/OwnFolder.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

using platform::Value;

namespace {

// How long a call waits for the inbox while another process holds it: a command's whole wait stays
// within the bound of every lock wait (platform::FolderLock::kWait), the rest of its work included.
constexpr std::chrono::milliseconds kBusyWait{8000};

// The single store lives in a function-local static, so it is built on the first call and stays
// null until an open succeeds. resetForTesting empties it.
std::unique_ptr<FCIssueStore>& sharedStore() {
    static std::unique_ptr<FCIssueStore> store;
    return store;
}

// The text of the last failed open, kept beside the store so that openFailure() can return a
// reference that outlives each call.
std::string& sharedOpenFailure() {
    static std::string failure;
    return failure;
}

void logLine(int line, const char* function, const std::string& text) {
    platform::log(platform::LogLevel::Error, std::to_string(line) + " " + function + " " + text);
}

}  // namespace

FCIssueStore* FCIssueStore::instance() {
    auto& store = sharedStore();
    // A null store is retried on every call, so an inbox held by another process becomes usable
    // once it is released.
    if (!store) {
        auto& failure = sharedOpenFailure();
        // Cleared first, so a success leaves openFailure() empty and a failure reports only this
        // attempt's reason.
        failure.clear();
        const auto path = FC::instance().dataDirPath() / "issues.db";
        store = storeAtPath(path, &failure);
        if (!store) {
            // Another process holding the inbox past the wait, which was said, is no error of ours; nor is
            // a wait a signal cut short, which the program says.
            const bool ordinary = SQDatabase::waitRanOut(path) || platform::EndSignals::received() != 0;
            platform::log(
                ordinary ? platform::LogLevel::Debug : platform::LogLevel::Error,
                "the inbox " + path.string() + " is unavailable" + (failure.empty() ? "" : ": " + failure));
        }
    }
    return store.get();
}

const std::string& FCIssueStore::openFailure() {
    return sharedOpenFailure();
}

void FCIssueStore::resetForTesting() {
    sharedStore().reset();
}

// The steps run in order: the folder check, opening the connection, setting its behaviour, then
// creating tables. Each failure returns null and, when why is given, a one-line reason, so no
// half-made store is handed out.
std::unique_ptr<FCIssueStore> FCIssueStore::storeAtPath(const std::filesystem::path& path, std::string* why) {
    // The inbox is the program's own: what stands in its place (or a journal's) and is no file of ours
    // (a link, a hard link, a FIFO, a folder) is set aside, never opened or written through.
    const platform::OwnFolder inbox(path.parent_path(),
                                    {"the inbox", platform::OwnFolder::databaseFiles(path.filename())});
    std::string failure;
    if (!inbox.prepareDatabase(path.filename().native(), &failure)) {
        // A caller that asks why says it.
        if (why)
            *why = failure;
        else
            logLine(__LINE__, __func__, failure);
        return nullptr;
    }
    auto db = std::make_unique<SQDatabase>(path);
    // Unlike a folder failure, an open failure is not logged here; a caller passing why gets only
    // the fixed reason.
    if (!db->open()) {
        if (why) *why = "it cannot be opened";
        return nullptr;
    }
    db->setLogsErrors(true);
    db->setShouldCacheStatements(false);
    // Calls that meet a lock held by another process wait up to kBusyWait, eight seconds, with the
    // inbox path as the wait's label.
    db->setBusyWait(kBusyWait, "the inbox " + path.string());
    std::unique_ptr<FCIssueStore> store(new FCIssueStore(std::move(db)));
    // With false, existing tables and rows are kept and only missing tables are created. The
    // reason read for why is taken before the store is destroyed on return.
    if (!store->createSchema(false)) {
        if (why)
            *why = store->db_->lastErrorMessage() + " (SQLite error " +
                   std::to_string(store->db_->lastErrorCode()) + ")";
        return nullptr;
    }
    return store;
}

FCIssueStore::FCIssueStore(std::unique_ptr<SQDatabase> db) : db_(std::move(db)) {}

// Logs the connection's last error and also keeps it in lastFailure_ for callers that show it. It
// is called after a failed statement, so the code and message are that statement's.
void FCIssueStore::logDatabaseError(int line, const char* function) {
    logLine(line, function, "Err " + std::to_string(db_->lastErrorCode()) + ": " + db_->lastErrorMessage());
    lastFailure_ = db_->lastErrorMessage() + " (SQLite error " + std::to_string(db_->lastErrorCode()) + ")";
}

bool FCIssueStore::createSchema(bool dropFirst) {
    // The lock is recursive because updateWithData calls this while already holding it.
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // If either drop fails, nothing is created and the false answer makes updateWithData roll
    // back.
    if (dropFirst && !(db_->executeUpdate("DROP table if exists ISSUE") &&
                       db_->executeUpdate("DROP table if exists COMMENT")))
        return false;
    return db_->executeUpdate(
               "CREATE table if not exists ISSUE (id INTEGER PRIMARY KEY ASC autoincrement, uuid TEXT, key "
               "TEXT, "
               "status TEXT, summary TEXT, description TEXT, dateCreated INTEGER, dateUpdated INTEGER, "
               "dateDeleted INTEGER, hasUpdates  INTEGER)") &&
           db_->executeUpdate(
               "CREATE table if not exists COMMENT (id INTEGER PRIMARY KEY ASC autoincrement, uuid TEXT, "
               "issuekey "
               "TEXT, username TEXT, systemuser INTEGER, text TEXT, date INTEGER) ");
}

int FCIssueStore::count() {
    // A failed read counts as zero issues; issueCount tells the two apart.
    return issueCount().value_or(0);
}

std::optional<int> FCIssueStore::issueCount() {
    auto rs = db_->executeQuery("SELECT count(*) as count from ISSUE");
    // A query that runs but returns no row is logged as a failure, like one that does not run.
    if (rs && rs->next()) return rs->intForColumn("count");
    logDatabaseError(__LINE__, __func__);
    return std::nullopt;
}

int FCIssueStore::newIssueCount() {
    return db_->intForQuery("SELECT count(*) from ISSUE where hasUpdates = 1");
}

std::optional<FCIssue> FCIssueStore::newIssueAtIndex(unsigned index) {
    std::optional<FCIssue> issue;
    {
        // Newest update first: index 0 is the most recently updated issue, and index n skips n
        // rows through OFFSET.
        auto rs = db_->executeQuery(
            "SELECT uuid, key, summary, description, dateUpdated, dateCreated, hasUpdates FROM issue ORDER "
            "BY "
            "dateUpdated desc LIMIT 1 OFFSET ?",
            index);
        // The selected column names become the issue's keys. Status is not selected, so the issue
        // shows "(no status)", and a row that cannot be read as a dictionary gives an all-defaults
        // issue.
        if (rs && rs->next()) issue.emplace(rs->resultDict().value_or(Value::Dictionary{}));
    }
    if (!issue) {
        logLine(__LINE__, __func__, "No issue at index = " + std::to_string(index));
        return std::nullopt;
    }
    if (auto comment = newLastCommentFor(*issue)) issue->comments().push_back(std::move(*comment));
    return issue;
}

std::optional<FCComment> FCIssueStore::commentOf(SQResultSet& rs) {
    auto row = rs.resultDict();
    if (!row) return std::nullopt;
    return FCComment::newCommentFromDict(*row);
}

std::optional<FCComment> FCIssueStore::newLastCommentFor(const FCIssue& issue) {
    auto rs =
        db_->executeQuery("SELECT * FROM comment WHERE issuekey = ? order by date desc limit 1", issue.key());
    if (!rs) {
        logDatabaseError(__LINE__, __func__);
        return std::nullopt;
    }
    // An issue with no comment is not an error and is not logged, unlike a failed query.
    if (!rs->next()) return std::nullopt;
    return commentOf(*rs);
}

std::vector<FCComment> FCIssueStore::loadCommentsFor(const FCIssue& issue) {
    std::vector<FCComment> comments;
    // There is no ORDER BY, so the thread comes in the order SQLite returns the rows.
    auto rs = db_->executeQuery("SELECT * FROM comment WHERE issuekey = ?", issue.key());
    if (!rs) {
        logDatabaseError(__LINE__, __func__);
        return comments;
    }
    while (rs->next()) {
        if (auto comment = commentOf(*rs)) comments.push_back(std::move(*comment));
    }
    return comments;
}

bool FCIssueStore::insertComment(const FCComment& comment, const std::string& issueKey) {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // Comments link to issues only by key text, so issueKey must equal the issue row's key for
    // newLastCommentFor and loadCommentsFor to find them.
    bool ok = db_->executeUpdate(
        "INSERT INTO COMMENT (issuekey, username, systemuser, text, date, uuid) VALUES (?,?,?,?,?,?) ",
        issueKey, comment.author(), comment.systemUser(),
        comment.body().empty() ? fcLocalized("No Comment") : comment.body(), comment.dateLong(),
        comment.requestId());
    if (!ok) logDatabaseError(__LINE__, __func__);
    return ok;
}

bool FCIssueStore::issueExists(const FCIssue& issue) {
    auto rs = db_->executeQuery("SELECT key FROM issue WHERE key = ?", issue.key());
    return rs && rs->next();
}

bool FCIssueStore::updateIssue(const FCIssue& issue) {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // Rewrites only the status, update date, unread flag and request id of the row with this key;
    // the summary and description stay as inserted.
    return db_->executeUpdate(
        "UPDATE issue SET status = ?, dateUpdated = ?, hasUpdates = ?, uuid = ? WHERE key = ?",
        issue.status(), issue.dateUpdatedLong(), issue.hasUpdates(), issue.requestId(), issue.key());
}

bool FCIssueStore::insertIssue(const FCIssue& issue) {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // Used for both summary and description, so neither column receives an empty text.
    auto orNoDescription = [](const std::string& text) {
        return text.empty() ? fcLocalized("No Description") : text;
    };
    bool ok = db_->executeUpdate(
        "INSERT INTO ISSUE (key, uuid, status, summary, description, dateCreated, dateUpdated, hasUpdates) "
        "VALUES "
        "(?,?,?,?,?,?,?,?) ",
        issue.key(), issue.requestId(), issue.status(), orNoDescription(issue.summary()),
        orNoDescription(issue.description()), issue.dateCreatedLong(), issue.dateUpdatedLong(),
        issue.hasUpdates());
    if (!ok) logDatabaseError(__LINE__, __func__);
    return ok;
}

bool FCIssueStore::markAsRead(FCIssue& issue) {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    bool ok = db_->executeUpdate("UPDATE issue SET hasUpdates = 0 WHERE key = ?", issue.key());
    issue.setHasUpdates(false);
    return ok;
}

bool FCIssueStore::updateIssueByUUID(const FCIssue& issue) {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // Matches on the request id instead of the key, so it can rewrite the key itself.
    return db_->executeUpdate(
        "UPDATE issue SET status = ?, dateUpdated = ?, hasUpdates = ?, key = ? WHERE uuid = ?",
        issue.status(), issue.dateUpdatedLong(), issue.hasUpdates(), issue.key(), issue.requestId());
}

bool FCIssueStore::issueExistsIssueByUUID(const std::string& requestId) {
    auto rs = db_->executeQuery("SELECT id FROM issue WHERE uuid = ?", requestId);
    return rs && rs->next();
}

bool FCIssueStore::commentExistsIssueByUUID(const std::string& requestId) {
    auto rs = db_->executeQuery("SELECT id FROM comment WHERE uuid = ?", requestId);
    return rs && rs->next();
}

bool FCIssueStore::insertOrUpdateIssue(const FCIssue& issue) {
    // The lock spans the existence check and the write, so another thread of this process cannot
    // insert the same key in between. Recursion lets updateIssue or insertIssue lock again.
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    return issueExists(issue) ? updateIssue(issue) : insertIssue(issue);
}

std::map<std::string, FCIssueStore::Seen> FCIssueStore::seenByKey() {
    // Example: issue "K", flagged unread with others' comments at 1000 and 2500 ms, gives unread
    // true and newestReply 2500. A key found only in comments keeps unread false. A failed query
    // leaves the map partial rather than stopping the caller.
    std::map<std::string, Seen> seen;
    if (auto rs = db_->executeQuery("SELECT key, hasUpdates FROM issue")) {
        while (rs->next()) {
            if (auto key = rs->stringForColumn("key")) seen[*key].unread = rs->boolForColumn("hasUpdates");
        }
    }
    if (auto rs = db_->executeQuery(
            "SELECT issuekey, max(date) AS newest FROM comment WHERE systemuser = 0 GROUP BY issuekey")) {
        while (rs->next()) {
            if (auto key = rs->stringForColumn("issuekey"))
                seen[*key].newestReply = rs->doubleForColumn("newest");
        }
    }
    return seen;
}

namespace {

// One issue of a ping answer with its thread.
struct Answered {
    FCIssue issue;
    std::vector<FCComment> comments;
};

// The answer's issues, one per request id: a tracker that made two issues of one upload (a creation
// retried after its answer was lost) shows as the first it lists, the other's thread joined to it; a
// comment whose request id came already is not repeated.
std::vector<Answered> answeredIssues(const Value& issues) {
    std::vector<Answered> answered;
    // byRequestId maps a request id to its index in answered. commentIds spans all issues, so a
    // comment id already seen under any issue is dropped.
    std::map<std::string, std::size_t> byRequestId;
    std::set<std::string> commentIds;
    for (const Value& object : issues.asArray()) {
        if (!object.isDictionary()) continue;
        FCIssue issue(object.asDictionary());
        const std::string requestId = issue.requestId().value_or("");
        std::size_t at = answered.size();
        // Issues without a request id are never merged; each gets its own entry.
        if (requestId.empty() || !byRequestId.count(requestId)) {
            if (!requestId.empty()) byRequestId[requestId] = at;
            answered.push_back({std::move(issue), {}});
        } else {
            // For a repeat, only its unread flag carries over, ORed into the first entry, and its
            // comments are appended there. Example: A(uuid u, no updates) and B(uuid u, updates,
            // comment c) yield one entry with A's key, hasUpdates true and c in its thread.
            at = byRequestId[requestId];
            if (issue.hasUpdates()) answered[at].issue.setHasUpdates(true);
        }
        const Value& comments = object["comments"];
        // An issue without a comments array still keeps its entry.
        if (!comments.isArray()) continue;
        for (const Value& comment : comments.asArray()) {
            if (!comment.isDictionary()) continue;
            FCComment made = FCComment::newCommentFromDict(comment.asDictionary());
            const std::string id = made.requestId().value_or("");
            if (!id.empty() && !commentIds.insert(id).second) continue;
            answered[at].comments.push_back(std::move(made));
        }
    }
    return answered;
}

}  // namespace

// Dropping, recreating and refilling the tables happen in one transaction, so a failure part way
// leaves the previous inbox, and the caller keeps asking from the same point.
bool FCIssueStore::updateWithData(const Value& data) {
    const Value& issues = data["issuesWithComments"];
    // An absent key, a non-array or an empty array returns true without taking the lock or
    // touching the store.
    if (!issues.isArray() || issues.size() == 0) return true;
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // Read before createSchema(true) drops the tables, since after that the old flags and reply
    // dates are gone.
    const auto seen = seenByKey();
    auto answered = answeredIssues(issues);
    if (!db_->beginTransaction()) return false;
    bool ok = createSchema(true);
    for (auto& [issue, comments] : answered) {
        if (!ok) break;
        // The tracker's flag counts every new comment, the person's own among them; only a reply of
        // someone else, newer than the replies already shown, makes an issue unread (or it stays
        // unread as it was).
        const auto known = seen.find(issue.key());
        const bool wasUnread = known != seen.end() && known->second.unread;
        // An issue the inbox did not hold gets -1, so any reply by someone else counts as new.
        const double newestShown = known != seen.end() ? known->second.newestReply : -1;
        const bool newReply = std::any_of(comments.begin(), comments.end(), [&](const FCComment& comment) {
            return !comment.systemUser() && comment.dateLong() > newestShown;
        });
        // Example: the tracker flags an issue that was read, whose newest shown reply is at 5000
        // ms. A reply at 6000 keeps it unread; a reply at 4000, or only the person's own comment,
        // clears the flag.
        issue.setHasUpdates(issue.hasUpdates() && (wasUnread || newReply));
        // After the drop the table is empty, so this inserts. The exception is two entries sharing
        // a key: the second updates the first's row, and both threads are stored under that key.
        ok = insertOrUpdateIssue(issue);
        for (const FCComment& comment : comments) {
            if (!ok) break;
            ok = insertComment(comment, issue.key());
        }
    }
    // A commit failure also rolls back and reports false, like a failed statement.
    if (ok && db_->commit()) return true;
    db_->rollback();
    return false;
}
