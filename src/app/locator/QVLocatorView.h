// The locator: a panel over the main screen that finds where the user is and the country there (to
// insert its currency), with a status line, Cancel and Retry. Its delegate hears the place found, a
// failure, and that the panel was closed.
#pragma once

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

class QVLocatorView : public platform::ui::View {
public:
    static std::shared_ptr<QVLocatorView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVLocatorView>(frame);
    }
    explicit QVLocatorView(const platform::ui::Rect& frame = {});
    ~QVLocatorView() override;

    void startLocating();
    void stopLocating();
    void didRetry();
    void didCancel();

    QVLocatorViewProtocol* delegate() const { return delegate_; }
    void setDelegate(QVLocatorViewProtocol* delegate) { delegate_ = delegate; }

private:
    QVLocatorViewProtocol* delegate_ = nullptr;  // not owned
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::ui::Label> statusLabel_;
    std::shared_ptr<platform::ui::Button> cancelButton_, retryButton_;
};
