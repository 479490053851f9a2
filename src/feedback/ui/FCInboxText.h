// Text and frame helpers of the inbox screens (FCIssuesViewController.h, FCIssueViewController.h,
// FCNotifier.h): the application frame, text measured as the rows and balloons are sized, and a
// label's text pushed to its top.
#pragma once

#include "ui/Geometry.h"
#include "ui/controls/Label.h"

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

// The number of blank lines left below label's text: its lines' height less the text's, in lines.
int blankLinesBelow(const platform::ui::Label& label);
// Pads the text with "\n " for each blank line left at the bottom, so it starts at the top.
void alignTop(platform::ui::Label& label);

}  // namespace fcinbox
