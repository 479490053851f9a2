// The login sheet drawn: the presenter HttpAuthenticationDialog (http/HttpAuthenticationDialog.h) shows
// its sheet through. The sheet is a screen presented modally over the application's top screen: a
// navigation bar with the host, the prompt, Cancel and Login over a grouped form whose text fields
// are those the dialog asks for (the password's secure: drawn as bullets, never in a dump or a log).
// The sheet takes a modal turn (ui/present/ModalTurn.h): it waits for an alert up to be answered, and
// an alert arriving meanwhile waits for it; Escape cancels it as Cancel does. A program with a window
// installs it once:
//     static HttpLoginSheetPresenter presenter;
//     HttpAuthenticationDialog::setPresenter(&presenter);
// Without an application or a screen to present over, the sheet cannot show and the request fails as
// when no presenter is installed.
#pragma once

#include "http/HttpAuthenticationDialog.h"
#include "ui/controls/TableView.h"
#include "ui/present/ViewController.h"

#include <map>
#include <memory>

namespace platform::ui {
class Label;
class ModalTurn;
class TextField;
}  // namespace platform::ui

class HttpLoginSheetController;

class HttpLoginSheetPresenter : public HttpAuthenticationPresenter {
public:
    HttpLoginSheetPresenter();
    ~HttpLoginSheetPresenter() override;

    int userInterfaceIdiom() const override;
    int deviceOrientation() const override;
    int statusBarOrientation() const override;
    HttpDialogRect applicationFrame() const override;
    bool generatesDeviceOrientationNotifications() const override { return generatesOrientation_; }
    void setGeneratesDeviceOrientationNotifications(bool on) override { generatesOrientation_ = on; }

    void present(HttpAuthenticationDialog& dialog) override;
    void updateTitle(HttpAuthenticationDialog& dialog) override;
    void rotate(HttpAuthenticationDialog& dialog, double rotationDegrees, HttpDialogRect frame,
                double duration) override;
    void setFormBottomInset(HttpAuthenticationDialog& dialog, double inset) override;
    void dismiss(HttpAuthenticationDialog& dialog) override;
    std::optional<std::string> textOfField(const HttpAuthenticationDialog& dialog,
                                           Field field) const override;

    // The sheet on screen (for tests and scenarios), or null.
    HttpLoginSheetController* sheet() const { return sheet_.get(); }

private:
    std::shared_ptr<HttpLoginSheetController> sheet_;
    std::shared_ptr<platform::ui::ModalTurn> turn_;  // from the sheet's present to its dismissal
    bool generatesOrientation_ = false;
};

// The sheet's screen, made by the presenter for one dialog.
class HttpLoginSheetController final : public platform::ui::ViewController,
                                       private platform::ui::TableViewDataSource,
                                       private platform::ui::TableViewDelegate {
public:
    explicit HttpLoginSheetController(std::shared_ptr<HttpAuthenticationDialog> dialog);
    ~HttpLoginSheetController() override;

    void loadView() override;
    // Every orientation: the dialog turns the sheet itself.
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    void viewDidAppear(bool animated) override;

    HttpAuthenticationDialog& dialog() const { return *dialog_; }
    // The field of a row, or null when the form has none (a domain without NTLM).
    platform::ui::TextField* field(HttpAuthenticationPresenter::Field field) const;
    platform::ui::NavigationBar& bar() const { return *bar_; }
    platform::ui::TableView& form() const { return *form_; }
    // The bar's title and prompt as the dialog says, the form below the bar.
    void showTitle();

private:
    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView&,
                                                            platform::ui::IndexPath indexPath) override;
    std::string titleForHeader(platform::ui::TableView&, int section) override;
    std::string titleForFooter(platform::ui::TableView&, int section) override;
    std::optional<float> heightForHeader(platform::ui::TableView&, int section) override;
    std::optional<float> heightForFooter(platform::ui::TableView&, int section) override;

    std::shared_ptr<HttpAuthenticationDialog> dialog_;
    std::shared_ptr<platform::ui::Label> prompt_;
    std::shared_ptr<platform::ui::NavigationBar> bar_;
    std::shared_ptr<platform::ui::TableView> form_;
    // The fields live as long as the sheet, whatever cells the form keeps.
    std::map<HttpAuthenticationPresenter::Field, std::shared_ptr<platform::ui::TableViewCell>> cells_;
    std::map<HttpAuthenticationPresenter::Field, std::shared_ptr<platform::ui::TextField>> fields_;
};
