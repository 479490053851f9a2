// The rating notice: a view with a close button that asks its delegate to take it away. Nothing on the
// main screen creates it yet; the main screen only lays it out and removes it.
#pragma once

#include "ui/View.h"
#include "ui/controls/Button.h"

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

private:
    std::shared_ptr<platform::ui::Button> closeButton_;
    QVRatingProtocol* delegate_ = nullptr;  // not owned
};
