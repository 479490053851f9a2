// The branding strip the settings table keeps above its first section (QVPreferencesViewController.h):
// the bundle's "branding" picture over the whole view, seen when the table is pulled down.
#pragma once

#include "ui/View.h"

#include <memory>

class QVTorvenmarkTableHeaderView : public platform::ui::View {
public:
    static std::shared_ptr<QVTorvenmarkTableHeaderView> create(const platform::ui::Rect& frame);
    explicit QVTorvenmarkTableHeaderView(const platform::ui::Rect& frame);
};
