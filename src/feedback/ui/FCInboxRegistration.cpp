/*
 * Hooks the inbox into the FC facade. install registers three makers: one for the Issues screen
 * that wraps a new FCIssuesViewController in a navigation controller styled by barStyle, one that
 * loads the inbox's view and hands it the store singleton, and one for the notifier, whose start
 * and end frames the facade derives from the application frame. The reply-composer hook lives in a
 * function-local static that every caller shares. makeReplyComposer returns null until a maker is
 * set.
 */
#include "feedback/ui/FCInboxRegistration.h"

#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/ui/FCInboxText.h"
#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/ui/FCNotifier.h"
#include "ui/present/NavigationController.h"

using namespace platform::ui;

namespace FCInboxRegistration {

namespace {

// A function-local static is built on first use, so the hook exists before any setter or caller
// touches it, whatever order the program's statics start in.
ReplyComposerMaker& replyMaker() {
    static ReplyComposerMaker maker;
    return maker;
}

FCRect fcRect(const Rect& r) {
    return {r.origin.x, r.origin.y, r.width(), r.height()};
}

}  // namespace

void install() {
    FC& facade = FC::instance();
    facade.registerScreen(
        FC::Screen::Issues,
        [] {
            auto navigation = NavigationController::create(std::make_shared<FCIssuesViewController>());
            navigation->navigationBar().setBarStyle(barStyle());
            return navigation;
        },
        // loadIssuesView: the inbox loads its view and takes the issue store.
        [](ViewController& navigation) {
            // The loader gets whatever the screen maker produced. Anything other than a navigation
            // controller with at least one child is ignored rather than cast blindly.
            auto* holder = dynamic_cast<NavigationController*>(&navigation);
            if (!holder || holder->viewControllers().empty()) return;
            if (auto* inbox =
                    dynamic_cast<FCIssuesViewController*>(holder->viewControllers().front().get())) {
                // Calling view() first makes the inbox create its table, so the reload inside
                // setIssueStore has a table to refresh. Otherwise that reload is skipped because
                // table_ is still null.
                inbox->view();
                inbox->setIssueStore(FCIssueStore::instance());
            }
        });
    facade.registerNotifier([] {
        const FCRect app = fcRect(fcinbox::applicationFrame());
        const FC& fc = FC::instance();
        return std::make_shared<FCNotifier>(fc.notifierStartFrame(app), fc.notifierEndFrame(app));
    });
}

void setReplyComposerMaker(ReplyComposerMaker maker) {
    replyMaker() = std::move(maker);
}

std::shared_ptr<ViewController> makeReplyComposer(const FCIssue& issue) {
    return replyMaker() ? replyMaker()(issue) : nullptr;
}

BarStyle barStyle() {
    const int style = FC::instance().getBarStyle();
    // Only styles 1 and 2 pass through as BarStyle values. For example, 0, 3 or -1 all give
    // BarStyle::Default.
    return style == 1 || style == 2 ? static_cast<BarStyle>(style) : BarStyle::Default;
}

std::shared_ptr<const Image> feedbackIcon() {
    return Image::named("megaphone.png");
}

}  // namespace FCInboxRegistration
