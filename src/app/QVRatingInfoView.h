// The rating notice: a dark view over the whole screen with the usage message and a close button that
// asks its delegate to take it away. The main screen keeps it, lays it out and removes it.
#pragma once

#include "ui/View.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"

#include <memory>

class QVRatingProtocol {
public:
    virtual ~QVRatingProtocol() = default;
    virtual void dismissRatingView() = 0;
};

class QVRatingInfoView : public platform::ui::View {
public:
    static std::shared_ptr<QVRatingInfoView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVRatingInfoView>(frame);
    }
    explicit QVRatingInfoView(const platform::ui::Rect& frame = {});

    void layoutSubviews() override;
    void closeAction();

    QVRatingProtocol* delegate() const { return delegate_; }
    void setDelegate(QVRatingProtocol* delegate) { delegate_ = delegate; }

    platform::ui::Button& closeButton() const { return *closeButton_; }
    platform::ui::Label& messageLabel() const { return *messageLabel_; }

private:
    std::shared_ptr<platform::ui::Button> closeButton_;
    std::shared_ptr<platform::ui::Label> messageLabel_;
    QVRatingProtocol* delegate_ = nullptr;  // not owned
};
