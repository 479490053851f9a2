// The views bars make for their items (internal to the controls; see BarButtonItem.h).
#pragma once

#include "ui/controls/BarButtonItem.h"

#include <memory>

namespace platform::ui::detail {

// The view a bar of style shows for item: its custom view, none for a space, else a button drawn for
// the bar (back: pointing left, as a navigation bar's back button), sized as it needs.
std::shared_ptr<View> makeBarItemView(const std::shared_ptr<BarButtonItem>& item, BarStyle style,
                                      bool back = false);

}  // namespace platform::ui::detail
