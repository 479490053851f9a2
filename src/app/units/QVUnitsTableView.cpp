#include "app/units/QVUnitsTableView.h"

QVUnitsTableView::QVUnitsTableView(const platform::ui::Rect& frame) : View(frame) {}

QVUnitsTableView::~QVUnitsTableView() = default;

void QVUnitsTableView::layoutSubviews() {}

void QVUnitsTableView::reloadData() {}

void QVUnitsTableView::selectSourceUnit(int) {}

void QVUnitsTableView::selectTargetUnit(int) {}

void QVUnitsTableView::refreshTextField() {}

void QVUnitsTableView::hideKeyboard() {}

void QVUnitsTableView::shouldClear() {}
