#include "feedback/ui/FCNotifier.h"

#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/FeedbackNotifications.h"
#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/ui/FCScreenFactory.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "ui/present/Application.h"
#include "ui/present/ViewAnimation.h"

using namespace platform::ui;

namespace {

Rect rectOf(const FCRect& r) {
    return {r.x, r.y, r.width, r.height};
}

// "%d" of a localised format replaced by the count.
std::string withCount(std::string format, int count) {
    if (const auto at = format.find("%d"); at != std::string::npos)
        format.replace(at, 2, std::to_string(count));
    return format;
}

}  // namespace

FCNotifier::FCNotifier(FramesSource frames) : frames_(std::move(frames)) {
    const Frames placed = frames_();
    startFrame_ = rectOf(placed.start);
    endFrame_ = rectOf(placed.end);
    issuesViewController_ = std::make_shared<FCIssuesViewController>();
    issuesViewController_->setIsModal(false);
    toolbar_ = Toolbar::create(startFrame_);
    toolbar_->setIdentifier("fc-banner");
    toolbar_->setBarStyle(BarStyle::Black);
    toolbar_->setTranslucent(true);
    label_ = Label::create({0, 10, endFrame_.width(), 20});
    label_->setIdentifier("fc-banner-label");
    label_->setBackgroundColor(Color::clear());
    label_->setTextAlignment(TextAlignment::Center);
    label_->setTextColor(Color::white(1));
    toolbar_->addSubview(label_);
    button_ = Button::create(ButtonType::Custom, endFrame_);
    button_->setIdentifier("fc-banner-button");
    button_->addTarget(this, kControlEventTouchUpInside, [this](Control&) { displayNotifications(); });
    viewController_ = FCScreenFactory::navigationControllerFor(issuesViewController_);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        kFCReceivedCommentsNotification, nullptr, [this](const platform::Notification&) { notify(); }, this);
    // Out of sight while the interface turns, where the window's old shape would leave them half
    // across the new one; placed for the new shape once the turn is over.
    center.addObserver(
        kApplicationWillChangeStatusBarOrientationNotification, nullptr,
        [this](const platform::Notification&) {
            toolbar_->setHidden(true);
            button_->setHidden(true);
            if (viewController_->isViewLoaded()) viewController_->view().setHidden(true);
        },
        this);
    center.addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [this](const platform::Notification&) { interfaceDidTurn(); }, this);
}

FCNotifier::~FCNotifier() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (retry_) retry_->invalidate();
    button_->removeTarget(this);
    toolbar_->removeFromSuperview();
    button_->removeFromSuperview();
    if (viewController_->isViewLoaded()) viewController_->view().removeFromSuperview();
}

void FCNotifier::notify(int triesLeft) {
    if (!view_) {
        if (Application* app = Application::shared()) view_ = &app->overlayView();
    }
    FCIssueStore* store = FCIssueStore::instance();
    const int count = store ? store->newIssueCount() : 0;
    if (count < 1) return;
    if (!view_) {
        if (triesLeft < 1) {
            platform::log(platform::LogLevel::Warning,
                          std::to_string(__LINE__) + " " + __func__ +
                              " In-App notification for replies can not be displayed since keyWindow was "
                              "never intialised.");
            return;
        }
        if (retry_) retry_->invalidate();
        retry_ = platform::Timer::create(std::chrono::seconds(static_cast<int>(kRetrySeconds)), false,
                                         [this, triesLeft](platform::Timer&) { notify(triesLeft - 1); });
        platform::RunLoop::main().addTimer(retry_);
        return;
    }
    const char* key = count == 1 ? "FCInAppNotification-Singular" : "FCInAppNotification-Plural";
    label_->setText(
        withCount(platform::Bundle::mainBundle().localizedString(key, "", "FCLocalizable"), count));
    populateIssuesViewController();
    toolbar_->setFrame(startFrame_);
    view_->addSubview(toolbar_);
    ViewAnimation::animate(kSlideDuration, [this] { toolbar_->setFrame(endFrame_); });
    view_->addSubview(button_);
}

void FCNotifier::interfaceDidTurn() {
    const Frames frames = frames_();
    startFrame_ = rectOf(frames.start);
    endFrame_ = rectOf(frames.end);
    // A banner still sliding in stops where it now rests.
    for (View* part : {static_cast<View*>(toolbar_.get()), static_cast<View*>(button_.get())}) {
        part->layer()->removeAllAnimations();
        part->setFrame(endFrame_);
        part->setHidden(false);
    }
    label_->setFrame({0, 10, endFrame_.width(), 20});
    if (!viewController_->isViewLoaded()) return;
    // The inbox stays where it was, over the application or gone below its foot (its Cancel leaves
    // it there), in the new shape.
    View& inbox = viewController_->view();
    inbox.setHidden(false);
    if (!inbox.superview()) return;
    const Rect app = Application::applicationFrame();
    const bool onShow = inbox.frame().minY() <= app.minY();
    inbox.layer()->removeAllAnimations();
    inbox.setFrame({0, onShow ? app.minY() : app.maxY(), app.width(), app.height()});
}

void FCNotifier::populateIssuesViewController() {
    issuesViewController_->view();
    issuesViewController_->setIssueStore(FCIssueStore::instance());
}

void FCNotifier::displayNotifications() {
    if (!view_) return;
    const Rect app = platform::ui::Application::applicationFrame();
    View& inbox = viewController_->view();
    inbox.setFrame({startFrame_.origin.x, startFrame_.origin.y, app.width(), app.height()});
    viewController_->viewWillAppear(true);
    view_->addSubview(inbox.shared_from_this());
    ViewAnimation::animate(kSlideDuration, [&inbox, app] {
        inbox.setFrame({0, app.minY(), app.width(), app.height()});
    });
    viewController_->viewDidAppear(true);
    button_->removeFromSuperview();
    toolbar_->removeFromSuperview();
}
