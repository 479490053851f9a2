// The sharing sheet: a short text the person sends to their sharing account or cancels. This machine
// has no sharing service: Send puts the text in Outbox/Posts (Outbox.h) for one to take. The program
// says whether the sheet exists at all and which account is configured.
#pragma once

#include "ui/View.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class Label;
class NavigationBar;

enum class TweetComposeResult { Cancelled = 0, Done = 1 };

class TweetComposeViewController {
public:
    using CompletionHandler = std::function<void(TweetComposeResult)>;

    TweetComposeViewController();
    ~TweetComposeViewController();

    // Whether the sheet exists on this system (present unless switched off, as tests do).
    static bool isAvailable();
    static void setAvailable(bool available);
    // The account posts are sent for; empty: none configured, and nothing can be sent.
    static void setAccount(std::string account);
    static const std::string& account();
    static bool canSendTweet();

    // Refused (false) once the sheet is shown.
    bool setInitialText(std::string text);
    const std::string& text() const { return text_; }
    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

    // The sheet's buttons: each ends the sheet (the first call only). Send without an account, or
    // when the post cannot be written, ends it as cancelled and logs why.
    void cancel();
    void send();
    const std::optional<std::filesystem::path>& writtenFile() const { return written_; }

    // The sheet: a bar (Cancel, the account, Send) over the text; Escape cancels. Made on first use.
    std::shared_ptr<View> view();

private:
    void finish(TweetComposeResult result);

    std::string text_;
    CompletionHandler completion_;
    bool finished_ = false;
    std::optional<std::filesystem::path> written_;
    std::shared_ptr<View> view_;
};

}  // namespace platform::ui
