// Text helpers of the inbox screens (FCIssuesViewController.h, FCIssueViewController.h, FCNotifier.h):
// text measured as the rows and balloons are sized.
#pragma once

#include "ui/Font.h"
#include "ui/Geometry.h"

#include <string>
#include <string_view>

namespace fcinbox {

// The size text needs in font within constraint, broken by mode, in whole points.
platform::ui::Size sizeOfText(std::string_view text, const platform::ui::Font& font,
                              platform::ui::Size constraint, platform::ui::LineBreakMode mode);

}  // namespace fcinbox
