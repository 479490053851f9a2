// The about screen the settings push: the application's name and version, a title over an endless
// column of credit rows (QVAutoScrollerView.h of the toolkit, the data source of which this screen is),
// and the acknowledgements and licence buttons; the acknowledgements open the bundle's credits page in a
// web view over the screen. The two titles pulse. The column runs from loading (a phone) or from each
// appearance (a tablet) until the screen is left or released.
#pragma once

#include "toolkit/autoscroller/QVAutoScrollerView.h"
#include "ui/Layer.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/present/ViewController.h"
#include "ui/services/WebView.h"

#include <memory>
#include <vector>

class QVAboutApplicationViewController : public platform::ui::ViewController,
                                         public QVAutoScrollerDataSource {
public:
    static constexpr int kCreditCount = 6;
    static constexpr float kRowHeight = 72;
    static constexpr float kSpeed = 4.0f;  // seconds a row takes to move one row up
    // Six rows of 72 cover a column at most this high (it needs ceil(height / 72) + 1 of them).
    static constexpr float kMaximumScrollerHeight = 360;

    QVAboutApplicationViewController();
    ~QVAboutApplicationViewController() override;

    // The screen laid out in code: labels, buttons and the scroller.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The navigation bar's back: the column stops, a tick, and the screen is popped.
    void handleBack();
    // The acknowledgements button: the credits page in a web view over the screen.
    void showCredits();
    // A credit row: the localised text of credit key index, centred, light grey, 17 points high.
    std::shared_ptr<platform::ui::TextLayer> createTextLayerAtIndex(int index) const;

    // The credit keys, in the rows' order.
    static const std::vector<const char*>& creditKeys();

    // The scroller's data source.
    float autoScrollerRowHeight(QVAutoScrollerView&) override { return kRowHeight; }
    int autoScrollerNumberOfRow(QVAutoScrollerView&) override { return kCreditCount; }
    std::shared_ptr<platform::ui::Layer> autoScrollerLayerAtIndex(QVAutoScrollerView&, int index) override;
    float autoScrollerSpeed(QVAutoScrollerView&) override { return kSpeed; }

    // Valid once the view is loaded.
    const std::vector<std::shared_ptr<platform::ui::TextLayer>>& textLayers() const { return textLayers_; }
    platform::ui::Label& developmentTitleLabel() const { return *developmentTitleLabel_; }
    platform::ui::Label& uiTitleLabel() const { return *uiTitleLabel_; }
    platform::ui::Label& versionLabel() const { return *versionLabel_; }
    platform::ui::Button& acknoledgementButton() const { return *acknoledgementButton_; }
    platform::ui::Button& licenseButton() const { return *licenseButton_; }
    QVAutoScrollerView& autoscrollerView() const { return *autoscrollerView_; }
    // The credits page, once shown.
    platform::ui::WebView* creditsView() const { return creditsView_.get(); }

private:
    // Places the labels, buttons and scroller in the view's bounds (it follows the view's size).
    void layOut();
    // What leaving does, through handleBack or the bar's own back button.
    void leave();

    std::vector<std::shared_ptr<platform::ui::TextLayer>> textLayers_;
    std::shared_ptr<platform::ui::Label> developmentTitleLabel_;
    std::shared_ptr<platform::ui::Label> uiTitleLabel_;
    std::shared_ptr<platform::ui::Label> versionLabel_;
    std::shared_ptr<platform::ui::Button> acknoledgementButton_;
    std::shared_ptr<platform::ui::Button> licenseButton_;
    std::shared_ptr<QVAutoScrollerView> autoscrollerView_;
    std::shared_ptr<platform::ui::WebView> creditsView_;
    bool leaving_ = false;  // set between leave() and the next appearance
};
