// The notifications of the feedback client. Posted on the main thread.
#pragma once

// The reply ping replaced the inbox (object: the FCPing).
inline constexpr const char* kFCReceivedCommentsNotification = "kFCReceivedCommentsNotification";
// An issue of the inbox was sent or changed.
inline constexpr const char* kFCIssueUpdatedNotification = "kFCIssueUpdated";
// A comment was added to an issue.
inline constexpr const char* kFCNewCommentCreatedNotification = "kFCNewCommentCreated";
