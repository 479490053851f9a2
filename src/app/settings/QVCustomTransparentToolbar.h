// A toolbar that draws no background of its own, so that only its buttons show: the category list
// puts one in the navigation bar to carry two buttons where the bar has room for one.
#pragma once

#include "ui/controls/Toolbar.h"

#include <memory>

class QVCustomTransparentToolbar : public platform::ui::Toolbar {
public:
    static std::shared_ptr<QVCustomTransparentToolbar> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVCustomTransparentToolbar>(frame);
    }
    explicit QVCustomTransparentToolbar(const platform::ui::Rect& frame = {}) : Toolbar(frame) {}

protected:
    void drawBackground(platform::ui::ImageContext&, const platform::ui::Rect&) override {}
};
