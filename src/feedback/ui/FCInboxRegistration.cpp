#include "feedback/ui/FCInboxRegistration.h"

#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/ui/FCInboxText.h"
#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/ui/FCNotifier.h"
#include "ui/Image.h"
#include "ui/present/NavigationController.h"

using namespace platform::ui;

namespace FCInboxRegistration {

namespace {

struct Hooks {
    ComposerProvider composer;
    ReplyComposerMaker reply;
};

Hooks& hooks() {
    static Hooks shared;
    return shared;
}

class InboxScreens : public FCInboxScreens {
public:
    std::shared_ptr<ViewController> makeIssuesNavigation() override {
        auto navigation = NavigationController::create(std::make_shared<FCIssuesViewController>());
        navigation->navigationBar().setBarStyle(static_cast<BarStyle>(FC::instance().getBarStyle()));
        return navigation;
    }
    void loadIssuesView(ViewController& navigation) override {
        auto* holder = dynamic_cast<NavigationController*>(&navigation);
        auto* inbox =
            holder ? dynamic_cast<FCIssuesViewController*>(holder->viewControllers().front().get()) : nullptr;
        if (!inbox) return;
        inbox->view();
        inbox->setIssueStore(FCIssueStore::instance());
    }
    std::shared_ptr<void> makeNotifier(const FCRect& startFrame, const FCRect& endFrame) override {
        return std::make_shared<FCNotifier>(startFrame, endFrame);
    }
    FCRect applicationFrame() override {
        const Rect frame = fcinbox::applicationFrame();
        return {frame.origin.x, frame.origin.y, frame.width(), frame.height()};
    }
    std::shared_ptr<const Image> feedbackIcon() override { return Image::named("megaphone.png"); }
};

}  // namespace

void install() {
    FC::setInboxScreens(std::make_shared<InboxScreens>());
}

void setComposerProvider(ComposerProvider provider) {
    hooks().composer = std::move(provider);
}

void setReplyComposerMaker(ReplyComposerMaker maker) {
    hooks().reply = std::move(maker);
}

std::shared_ptr<ViewController> feedbackViewController() {
    return hooks().composer ? hooks().composer() : nullptr;
}

std::shared_ptr<ViewController> makeReplyComposer(const FCIssue& issue) {
    return hooks().reply ? hooks().reply(issue) : nullptr;
}

}  // namespace FCInboxRegistration
