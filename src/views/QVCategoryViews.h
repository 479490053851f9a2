// The category views by unit type: one row per category of the menu, naming the function that makes
// its view. A category whose view is built has a factory; the others have none yet, and for them (and
// for any number that is no category) create() gives nothing.
//
// Adding a category's view: write the class on QVBaseConversionView (QVPressureView.h is a small
// example), include its header in QVCategoryViews.cpp and put make<QVYourView> into the category's
// row there. Nothing else changes: the host (QVCategoryViewHost.h), the categoryviews program's
// gallery and window, and the main screen find the view through this table.
#pragma once

#include "model/units/QVConversionUnitType.h"
#include "views/QVBaseConversionView.h"

#include <memory>
#include <vector>

class QVCategoryViews {
public:
    using Factory = std::shared_ptr<QVBaseConversionView> (*)();
    struct Row {
        QVConversionUnitType type;
        Factory make;  // null: the view is not built yet
    };

    QVCategoryViews() = delete;

    // A new view of the category, made with an empty frame; nothing for a category without a view.
    static std::shared_ptr<QVBaseConversionView> create(QVConversionUnitType type);
    // The categories that have a view, in the menu's order.
    static std::vector<QVConversionUnitType> builtTypes();
    // All twenty rows, in the menu's order.
    static const std::vector<Row>& rows();
};
