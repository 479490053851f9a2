#include "feedback/ui/FCScreenFactory.h"

#include "feedback/FC.h"
#include "feedback/ui/FCViewController.h"

namespace FCScreenFactory {

void install() {
    FC& facade = FC::instance();
    // The composer, made once and kept for every new issue.
    facade.registerScreen(FC::Screen::Feedback,
                          [] { return navigationControllerFor(std::make_shared<FCViewController>()); });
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

}  // namespace FCScreenFactory
