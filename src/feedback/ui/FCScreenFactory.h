// How the facade's screen accessors (FC.h: viewController, feedbackViewController, ...) reach the
// screens of this library: install() registers one maker per accessor with the facade. A program with
// screens calls it once at start-up, before FC::start, so the new-replies banner is made too, and
// uninstall() when its window goes, before its views would outlive the drawing layer. The
// helpers below are what every feedback screen shares when it is shown.
#pragma once

#include "ui/Image.h"
#include "ui/controls/Bar.h"
#include "ui/present/NavigationController.h"

#include <memory>

namespace FCScreenFactory {

void install();
// Undoes install: the facade forgets the makers and lets go of the screens and the banner made.
void uninstall();

// The facade's bar style (FC::getBarStyle) as the bars take it.
platform::ui::BarStyle barStyle();
// A navigation controller around root whose bar takes the facade's bar style.
std::shared_ptr<platform::ui::NavigationController> navigationControllerFor(
    std::shared_ptr<platform::ui::ViewController> root);

// The feedback entry's picture (the facade's feedbackIcon), the bundle's "megaphone.png".
std::shared_ptr<const platform::ui::Image> feedbackIcon();

}  // namespace FCScreenFactory
