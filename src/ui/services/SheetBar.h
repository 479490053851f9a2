// The bar on top of the services' sheets: a title, Cancel on the left and, when given, a Done-style
// button on the right.
#pragma once

#include "ui/controls/NavigationBar.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

std::shared_ptr<NavigationBar> makeSheetBar(float width, std::string title, std::function<void()> cancel,
                                            std::string rightTitle = {}, std::function<void()> right = {});

}  // namespace platform::ui
