// A text field that reports a horizontal swipe to its swipe delegate as a wish to clear it: the query
// editor and the units table use it for their number fields.
#pragma once

#include "ui/GestureRecognizer.h"
#include "ui/controls/TextField.h"

#include <memory>

class QVCustomSwipeTextFieldProtocol {
public:
    virtual ~QVCustomSwipeTextFieldProtocol() = default;
    virtual void shouldClear() = 0;
};

class QVCustomSwipeTextField : public platform::ui::TextField {
public:
    static std::shared_ptr<QVCustomSwipeTextField> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVCustomSwipeTextField>(frame);
    }
    explicit QVCustomSwipeTextField(const platform::ui::Rect& frame = {});

    void handleSwipe(platform::ui::GestureRecognizer& recognizer);

    QVCustomSwipeTextFieldProtocol* swipeDelegate() const { return swipeDelegate_; }
    void setSwipeDelegate(QVCustomSwipeTextFieldProtocol* delegate) { swipeDelegate_ = delegate; }

private:
    QVCustomSwipeTextFieldProtocol* swipeDelegate_ = nullptr;  // not owned
};
