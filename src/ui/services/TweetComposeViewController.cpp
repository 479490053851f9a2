/*
 * Keeps the sharing sheet's settings (whether it exists, which account) in one static shared by
 * every sheet, and per sheet the text, the completion handler and whether it has ended. Send
 * writes the text as a new file in the posts outbox and ends the sheet as done; a missing account,
 * a failed write, Cancel or Escape ends it as cancelled. finish makes sure the handler runs at
 * most once.
 */
#include "ui/services/TweetComposeViewController.h"

#include "platform/Log.h"
#include "ui/controls/Label.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/services/Outbox.h"
#include "ui/services/SheetBar.h"

namespace platform::ui {

namespace {

struct Settings {
    bool available = true;
    std::string account;
};

// A function-local static, made on first call, so the static accessors and every sheet read and
// write the same Settings.
Settings& settings() {
    static Settings shared;
    return shared;
}

}  // namespace

TweetComposeViewController::TweetComposeViewController() = default;
TweetComposeViewController::~TweetComposeViewController() = default;

bool TweetComposeViewController::isAvailable() {
    return settings().available;
}
void TweetComposeViewController::setAvailable(bool available) {
    settings().available = available;
}
void TweetComposeViewController::setAccount(std::string account) {
    settings().account = std::move(account);
}
const std::string& TweetComposeViewController::account() {
    return settings().account;
}
// Both must hold: with available true but an empty account, nothing can be sent.
bool TweetComposeViewController::canSendTweet() {
    return isAvailable() && !account().empty();
}

// The text is copied into the label when view() builds the sheet, so once view_ exists a new text
// could not show and is refused.
bool TweetComposeViewController::setInitialText(std::string text) {
    if (view_) return false;
    text_ = std::move(text);
    return true;
}

void TweetComposeViewController::cancel() {
    finish(TweetComposeResult::Cancelled);
}

void TweetComposeViewController::send() {
    if (finished_) return;
    if (!canSendTweet()) {
        log(LogLevel::Warning, "sharing: no account is configured; the post is not sent");
        finish(TweetComposeResult::Cancelled);
        return;
    }
    // Gives either the new file's path or an Error; the file gets the extension txt and holds
    // text_.
    auto result = writeNewMessageFile(postsOutboxFolder(), "txt", text_);
    if (auto* error = std::get_if<Error>(&result)) {
        log(LogLevel::Error, "sharing: cannot write the post: " + error->debugDescription());
        finish(TweetComposeResult::Cancelled);
        return;
    }
    // Stored before finish so that the completion handler can already read writtenFile().
    written_ = std::get<std::filesystem::path>(result);
    finish(TweetComposeResult::Done);
}

void TweetComposeViewController::finish(TweetComposeResult result) {
    if (finished_) return;
    // Set before the handler runs, so a handler that calls cancel or send again does nothing.
    finished_ = true;
    if (completion_) completion_(result);
}

std::shared_ptr<View> TweetComposeViewController::view() {
    if (view_) return view_;
    constexpr float kWidth = 300, kHeight = 200, kBarHeight = 44;
    view_ = View::create(Rect{0, 0, kWidth, kHeight});
    view_->setBackgroundColor(Color::white(1));
    // These closures capture this, so the controller must outlive the view's buttons and Escape
    // action.
    view_->setEscapeAction([this] { cancel(); });
    auto bar = makeSheetBar(
        kWidth, account(), [this] { cancel(); }, platformString("Send"), [this] { send(); });
    view_->addSubview(bar);
    // Fills the area under the bar, inset 10 at the sides and 8 above and below: at 10,52 and 280
    // by 140 in the 300 by 200 sheet.
    auto label = Label::create(Rect{10, kBarHeight + 8, kWidth - 20, kHeight - kBarHeight - 16});
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setFont(Font::systemFont(16));
    label->setText(text_);
    view_->addSubview(label);
    return view_;
}

}  // namespace platform::ui
