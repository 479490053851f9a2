// Text and frame helpers of the inbox screens (FCIssuesViewController.h, FCIssueViewController.h,
// FCNotifier.h): the application frame and text measured as the rows and balloons are sized.
#pragma once

#include "ui/Font.h"
#include "ui/Geometry.h"

#include <string>
#include <string_view>

namespace fcinbox {

// The screen below the status bar (all of it while the status bar is hidden), in window points.
platform::ui::Rect applicationFrame();
// The status bar's height, 0 while it is hidden.
float statusBarHeight();

// The size text needs in font within constraint, broken by mode, in whole points.
platform::ui::Size sizeOfText(std::string_view text, const platform::ui::Font& font,
                              platform::ui::Size constraint, platform::ui::LineBreakMode mode);

}  // namespace fcinbox
