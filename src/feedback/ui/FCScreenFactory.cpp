#include "feedback/ui/FCScreenFactory.h"

#include "feedback/FC.h"
#include "feedback/FCIssueStore.h"
#include "feedback/ui/FCIssuesViewController.h"
#include "feedback/ui/FCNotifier.h"
#include "feedback/ui/FCViewController.h"
#include "ui/present/Application.h"

namespace FCScreenFactory {

void install() {
    FC& facade = FC::instance();
    // The composer, made once and kept for every new issue; its unsent text outlives the application.
    facade.registerScreen(FC::Screen::Feedback, [] {
        auto composer = std::make_shared<FCViewController>();
        composer->setDraftPurpose(FCViewController::kNewIssueDraftPurpose);
        return navigationControllerFor(std::move(composer));
    });
    // The inbox, made once; loadIssuesView: it loads its view and takes the issue store at every ask.
    facade.registerScreen(
        FC::Screen::Issues,
        [] { return navigationControllerFor(std::make_shared<FCIssuesViewController>()); },
        [](platform::ui::ViewController& navigation) {
            auto* holder = dynamic_cast<platform::ui::NavigationController*>(&navigation);
            if (!holder || holder->viewControllers().empty()) return;
            if (auto* inbox =
                    dynamic_cast<FCIssuesViewController*>(holder->viewControllers().front().get())) {
                inbox->view();
                inbox->setIssueStore(FCIssueStore::instance());
            }
        });
    // The banner's frames follow the application frame, which a turn changes.
    facade.registerNotifier([] {
        return std::make_shared<FCNotifier>([] {
            const platform::ui::Rect frame = platform::ui::Application::applicationFrame();
            const FCRect app{frame.origin.x, frame.origin.y, frame.width(), frame.height()};
            const FC& fc = FC::instance();
            return FCNotifier::Frames{fc.notifierStartFrame(app), fc.notifierEndFrame(app)};
        });
    });
}

void uninstall() {
    FC::instance().releaseScreens();
}

platform::ui::BarStyle barStyle() {
    switch (FC::instance().getBarStyle()) {
        case 1:
            return platform::ui::BarStyle::Black;
        case 2:
            return platform::ui::BarStyle::BlackTranslucent;
        default:
            return platform::ui::BarStyle::Default;
    }
}

std::shared_ptr<platform::ui::NavigationController> navigationControllerFor(
    std::shared_ptr<platform::ui::ViewController> root) {
    auto navigation = platform::ui::NavigationController::create(std::move(root));
    navigation->navigationBar().setBarStyle(barStyle());
    return navigation;
}

std::shared_ptr<const platform::ui::Image> feedbackIcon() {
    return platform::ui::Image::named("megaphone.png");
}

}  // namespace FCScreenFactory
