// The locator panel: a dark full-screen panel over the main screen while the user's country is being
// found (to insert its currency), with a status line, a spinner, Cancel and Retry. It owns one
// QVLocator per attempt and tells its delegate the place found, a failure, and that it was closed.
#pragma once

#include "app/locator/QVLocator.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controls/ActivityIndicatorView.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/services/Location.h"

#include <memory>

class QVLocatorView;

class QVLocatorViewProtocol {
public:
    virtual ~QVLocatorViewProtocol() = default;
    virtual void locatorDidFindPlacemark(QVLocatorView& view, const platform::ui::Placemark& placemark) = 0;
    virtual void locatorDidFailedWithError(QVLocatorView& view, const platform::Error& error) = 0;
    virtual void locatorViewdidClose(QVLocatorView& view) = 0;
    virtual void locatorDidFindUserLocation(QVLocatorView& /*view*/, platform::ui::Coordinate /*location*/) {}
};

class QVLocatorView : public platform::ui::View, private QVLocatorProtocol {
public:
    static std::shared_ptr<QVLocatorView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVLocatorView>(frame);
    }
    // Lays the panel out around the middle of frame, and again around the middle of each new size
    // (a turned screen); nothing is located before startLocating.
    explicit QVLocatorView(const platform::ui::Rect& frame = {});
    ~QVLocatorView() override;
    void layoutSubviews() override;

    // A new attempt with a new locator (one under way is stopped first).
    void startLocating();
    // Stops the spinner and drops the locator, which then reports nothing more.
    void stopLocating();
    // The buttons' actions.
    void didRetry();
    void didCancel();

    // The buttons' backgrounds: a rounded, bordered gradient with the rectangle as frame, its first
    // colour at the bottom.
    static std::shared_ptr<platform::ui::GradientLayer> genericGradientLayerForRect(
        const platform::ui::Rect& rect);
    static std::shared_ptr<platform::ui::GradientLayer> darkGenericGradientLayerForRect(
        const platform::ui::Rect& rect);
    static std::shared_ptr<platform::ui::GradientLayer> redGenericGradientLayerForRect(
        const platform::ui::Rect& rect);
    static std::shared_ptr<platform::ui::GradientLayer> greenGenericGradientLayerForRect(
        const platform::ui::Rect& rect);

    QVLocatorViewProtocol* delegate() const { return delegate_; }
    void setDelegate(QVLocatorViewProtocol* delegate) { delegate_ = delegate; }
    // The attempt under way; null between attempts.
    const std::shared_ptr<QVLocator>& locator() const { return locator_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const {
        return activityIndicator_;
    }
    const std::shared_ptr<platform::ui::Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::ui::Button>& retryButton() const { return retryButton_; }

private:
    void locatorDidFindUserLocation(QVLocator& locator, platform::ui::Coordinate location) override;
    void locatorDidFindPlacemark(QVLocator& locator, const platform::ui::Placemark& placemark) override;
    void locatorDidFailedWithError(QVLocator& locator, const platform::Error& error) override;
    // The Retry background is the layer's first sublayer; it is swapped in place.
    void replaceRetryGradient(std::shared_ptr<platform::ui::GradientLayer> gradient);

    QVLocatorViewProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<QVLocator> locator_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::ui::Label> statusLabel_;
    std::shared_ptr<platform::ui::Button> cancelButton_, retryButton_;
    std::shared_ptr<platform::ui::GradientLayer> cancelGradient_;
};
