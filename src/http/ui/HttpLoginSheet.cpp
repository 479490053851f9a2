/*
 * Builds and shows the login form for an HttpAuthenticationDialog and answers that dialog's
 * presenter calls. The presenter makes one HttpLoginSheetController per present and keeps it in
 * sheet_, then shows it over the top screen once its modal turn comes. Later calls (title,
 * rotation, inset, field text, dismiss) reach the sheet through sheet_ and do nothing when it is
 * gone or belongs to another dialog. The controller builds a prompt label, a navigation bar and a
 * grouped table, and takes its rows and captions from the dialog. It creates each row's text field
 * once and keeps it for reading, and showTitle stacks the three views from top to bottom.
 */
#include "http/ui/HttpLoginSheet.h"

#include "ui/DeviceProfile.h"
#include "ui/controls/BarButtonItem.h"
#include "ui/controls/Label.h"
#include "ui/controls/TableViewCell.h"
#include "ui/controls/TextField.h"
#include "ui/present/Application.h"
#include "ui/present/ModalTurn.h"
#include "ui/present/PopoverController.h"
#include "ui/present/ViewAnimation.h"

#include <algorithm>
#include <numbers>

using namespace platform::ui;
using Field = HttpAuthenticationPresenter::Field;

namespace {

constexpr float kBarHeight = 44, kPromptHeight = 30;
const Color kPromptColor = Color::rgba(0.43f, 0.52f, 0.64f);

// Section 0 holds the user name and password, and section 1 the domain; any other path has no
// field and gets a blank cell.
std::optional<Field> fieldAt(IndexPath path) {
    if (path.section == 0 && path.row == 0) return Field::UserName;
    if (path.section == 0 && path.row == 1) return Field::Password;
    if (path.section == 1 && path.row == 0) return Field::Domain;
    return std::nullopt;
}

// The screen a sheet goes over: the application's root screen, or the screen it presents, and so on;
// while a pop-over shows (a tablet's settings), its content's, so that the pop-over does not lie over
// the sheet.
ViewController* topScreen() {
    Application* app = Application::shared();
    ViewController* top = app ? app->rootViewController() : nullptr;
    // A visible pop-over's content replaces the root; the walk then follows presented screens to
    // the last one.
    if (auto popover = PopoverController::frontmostVisible()) top = &popover->contentViewController();
    while (top && top->modalViewController()) top = top->modalViewController();
    return top;
}

// The sheet's view lays its bar and form out for whatever size it is given (the window, a pop-over).
class SheetView : public View {
public:
    explicit SheetView(HttpLoginSheetController* sheet) : sheet_(sheet) {}
    // Called by the controller's destructor: the view may outlive it, so layout stops calling into
    // the controller.
    void release() { sheet_ = nullptr; }
    void layoutSubviews() override {
        if (sheet_) sheet_->showTitle();
    }

private:
    HttpLoginSheetController* sheet_;
};

// A form row: its text field fills the cell less 10 points on each side, whatever size the cell gets.
class FieldCell : public TableViewCell {
public:
    FieldCell() : TableViewCell(TableViewCellStyle::Default, {}) {}
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        const Rect bounds = contentView().bounds();
        for (const auto& view : contentView().subviews())
            if (auto* field = dynamic_cast<TextField*>(view.get()))
                field->setFrame(
                    Rect{10, 10, std::max(1.0f, bounds.width() - 20), std::max(1.0f, bounds.height() - 20)});
    }
};

}  // namespace

HttpLoginSheetController::HttpLoginSheetController(std::shared_ptr<HttpAuthenticationDialog> dialog)
    : dialog_(std::move(dialog)) {}

HttpLoginSheetController::~HttpLoginSheetController() {
    // The view may be kept a little longer by the screen that showed it.
    if (auto* view = dynamic_cast<SheetView*>(isViewLoaded() ? &this->view() : nullptr)) view->release();
    // The form may outlive the controller just as the view may, so clearing its data source and
    // delegate stops calls into a destroyed controller.
    if (form_) {
        form_->setDataSource(nullptr);
        form_->setDelegate(nullptr);
    }
}

void HttpLoginSheetController::loadView() {
    // The sheet covers the application's screens.
    Application* app = Application::shared();
    auto view = std::make_shared<SheetView>(this);
    // Without an application, the view takes the application frame's size at the origin.
    view->setFrame(app ? app->contentView().bounds() : Rect{{0, 0}, Application::applicationFrame().size});
    view->setBackgroundColor(Color::white(1));
    prompt_ = Label::create();
    prompt_->setBackgroundColor(kPromptColor);
    prompt_->setTextColor(Color::white(1));
    prompt_->setFont(Font::systemFont(13));
    prompt_->setTextAlignment(TextAlignment::Center);
    // A form sheet is narrow: a long prompt is drawn smaller rather than cut.
    prompt_->setAdjustsFontSizeToFitWidth(true);
    prompt_->setMinimumFontSize(10);
    view->addSubview(prompt_);
    bar_ = NavigationBar::create(Rect{0, 0, view->bounds().width(), kBarHeight});
    auto item = NavigationItem::create(dialog_->title());
    auto cancel = BarButtonItem::createSystem(
        BarButtonSystemItem::Cancel, [this](BarButtonItem&) { dialog_->cancelAuthenticationFromDialog(); });
    cancel->setIdentifier("login.cancel");
    item->setLeftBarButtonItem(cancel);
    auto login = BarButtonItem::create(dialog_->loginButtonTitle(), BarButtonItemStyle::Done,
                                       [this](BarButtonItem&) { dialog_->loginWithCredentialsFromDialog(); });
    login->setIdentifier("login.login");
    item->setRightBarButtonItem(login);
    bar_->setItems({item});
    view->addSubview(bar_);
    // Made with an empty frame; showTitle places it.
    form_ = TableView::create(Rect{}, TableViewStyle::Grouped);
    form_->setDataSource(this);
    form_->setDelegate(this);
    view->addSubview(form_);
    // Escape cancels the same way the Cancel button does.
    view->setEscapeAction([this] { dialog_->cancelAuthenticationFromDialog(); });
    // The view is set before showTitle, which reads view().bounds(), and after bar_ and form_
    // exist, since showTitle returns early without a bar.
    setView(view);
    showTitle();
    form_->reloadData();
}

void HttpLoginSheetController::viewDidAppear(bool) {
    // The field exists only once its cell has been made; until then nothing takes focus.
    if (TextField* user = field(Field::UserName)) user->becomeFirstResponder();
}

void HttpLoginSheetController::showTitle() {
    // Before loadView there is nothing to lay out.
    if (!bar_) return;
    bar_->topItem()->setTitle(dialog_->title());
    // The prompt is a line over the bar, as tall as the bar grows for one.
    const auto prompt = dialog_->prompt();
    const Rect bounds = view().bounds();
    const float promptHeight = prompt ? kPromptHeight : 0;
    prompt_->setHidden(!prompt);
    prompt_->setText(prompt.value_or(""));
    prompt_->setFrame(Rect{0, 0, bounds.width(), promptHeight});
    bar_->setFrame(Rect{0, promptHeight, bounds.width(), kBarHeight});
    // Example: with a prompt in 320 by 480 bounds, the prompt is {0, 0, 320, 30}, the bar {0, 30,
    // 320, 44} and the form {0, 74, 320, 406}; without a prompt, the bar starts at 0 and the form
    // at 44 with height 436.
    form_->setFrame(
        Rect{0, promptHeight + kBarHeight, bounds.width(), bounds.height() - promptHeight - kBarHeight});
}

TextField* HttpLoginSheetController::field(Field field) const {
    auto it = fields_.find(field);
    return it == fields_.end() ? nullptr : it->second.get();
}

int HttpLoginSheetController::numberOfSections(TableView&) {
    return dialog_->numberOfSections();
}

int HttpLoginSheetController::numberOfRows(TableView&, int section) {
    return dialog_->numberOfRowsInSection(section);
}

std::shared_ptr<TableViewCell> HttpLoginSheetController::cellForRow(TableView&, IndexPath path) {
    const auto which = fieldAt(path);
    if (!which) return TableViewCell::create(TableViewCellStyle::Default, {});
    // Cells are cached per field, so a reload returns the same cell and any text typed into it
    // survives.
    if (auto it = cells_.find(*which); it != cells_.end()) return it->second;
    auto cell = std::make_shared<FieldCell>();
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    // rowAt takes the row before the section.
    const HttpAuthenticationDialog::Row row = dialog_->rowAt(path.row, path.section);
    auto text = TextField::create();
    text->setPlaceholder(row.placeholder);
    text->setSecureTextEntry(row.secure);
    text->setText(row.text);
    cell->contentView().addSubview(text);
    // Both maps are filled only here, so field() and textOfField find nothing for a row the form
    // has not yet asked for.
    cells_[*which] = cell;
    fields_[*which] = text;
    return cell;
}

std::string HttpLoginSheetController::titleForHeader(TableView&, int section) {
    return dialog_->titleForHeaderInSection(section).value_or("");
}

std::string HttpLoginSheetController::titleForFooter(TableView&, int section) {
    return dialog_->titleForFooterInSection(section).value_or("");
}

std::optional<float> HttpLoginSheetController::heightForHeader(TableView&, int section) {
    // A height is always returned, converted from the dialog's value, so the table never chooses
    // its own.
    return float(dialog_->heightForHeaderInSection(section));
}

std::optional<float> HttpLoginSheetController::heightForFooter(TableView&, int section) {
    return float(dialog_->heightForFooterInSection(section));
}

HttpLoginSheetPresenter::HttpLoginSheetPresenter() = default;
HttpLoginSheetPresenter::~HttpLoginSheetPresenter() = default;

int HttpLoginSheetPresenter::userInterfaceIdiom() const {
    return static_cast<int>(DeviceProfile::current().idiom());
}

int HttpLoginSheetPresenter::deviceOrientation() const {
    return DeviceProfile::current().orientation();
}

int HttpLoginSheetPresenter::statusBarOrientation() const {
    Application* app = Application::shared();
    // Without an application, this falls back to the device's orientation.
    return app ? app->interfaceOrientation() : DeviceProfile::current().orientation();
}

HttpDialogRect HttpLoginSheetPresenter::applicationFrame() const {
    // The application's frame in the upright terms the dialog turns itself: the screen less the
    // status bar while it shows.
    const Rect frame = Application::applicationFrame();
    // Example: a landscape frame {0, 20, 480, 300} gives top 20 and screen height 320, so width
    // 320 and height 480, returned as {0, 20, 320, 460}; the upright frame {0, 20, 320, 460} gives
    // the same result.
    const float top = frame.minY(), screenHeight = frame.height() + top;
    const float width = std::min(frame.width(), screenHeight), height = std::max(frame.width(), screenHeight);
    return {0, top, width, height - top};
}

void HttpLoginSheetPresenter::present(HttpAuthenticationDialog& dialog) {
    auto sheet = std::make_shared<HttpLoginSheetController>(dialog.shared_from_this());
    // Stored at once, so title, inset and field calls find the sheet before its turn comes.
    sheet_ = sheet;
    // An alert up (the thanks for the feedback this request sends, say) is answered first: two modal
    // things at once would each block the other.
    turn_ = platform::ui::ModalTurn::request([this, sheet] {
        // A sheet dismissed or replaced before its turn came is not shown.
        if (sheet_ != sheet) return;
        ViewController* host = topScreen();
        if (!host) {
            // Nowhere to show it: the requests give up as without a sheet at all.
            sheet->dialog().cancelAuthenticationFromDialog();
            return;
        }
        host->presentModalViewController(sheet, true);
    });
}

void HttpLoginSheetPresenter::updateTitle(HttpAuthenticationDialog&) {
    if (sheet_) sheet_->showTitle();
}

void HttpLoginSheetPresenter::rotate(HttpAuthenticationDialog&, double rotationDegrees, HttpDialogRect frame,
                                     double duration) {
    if (!sheet_) return;
    View& view = sheet_->view();
    const Rect bounds{0, 0, float(frame.width), float(frame.height)};
    // The transform is reset before the frame is set, so the frame is laid out unrotated; the
    // rotation and the centre are then animated. Example: 90 degrees becomes π/2 radians, and the
    // frame {0, 20, 320, 460} centres the view at (160, 250).
    view.layer()->setTransform(LayerTransform{});
    view.setFrame(bounds);
    sheet_->showTitle();
    ViewAnimation::animate(duration, 0, AnimationCurve::EaseInOut, [&view, rotationDegrees, frame, bounds] {
        view.layer()->setTransform(LayerTransform::rotationBy(rotationDegrees * std::numbers::pi / 180));
        view.setCenter(Point{float(frame.x + bounds.width() / 2), float(frame.y + bounds.height() / 2)});
    });
}

void HttpLoginSheetPresenter::setFormBottomInset(HttpAuthenticationDialog&, double inset) {
    if (!sheet_) return;
    EdgeInsets insets = sheet_->form().contentInset();
    // Only the bottom changes, and the scroll indicators get the same insets as the content.
    insets.bottom = float(inset);
    sheet_->form().setContentInset(insets);
    sheet_->form().setScrollIndicatorInsets(insets);
}

void HttpLoginSheetPresenter::dismiss(HttpAuthenticationDialog& dialog) {
    auto sheet = sheet_;
    // A dialog with no sheet here, or a sheet belonging to another dialog, is only told that it
    // disappeared.
    if (!sheet || &sheet->dialog() != &dialog) {
        dialog.viewDidDisappear();
        return;
    }
    // Keeps the dialog alive until the dismissal's completion has run.
    auto keep = dialog.shared_from_this();
    ViewController* presenting = sheet->presentingViewController();
    // The sheet has not been presented yet: it is cleared at once, so if the present callback
    // still runs, it finds sheet_ changed and shows nothing.
    if (!presenting) {
        sheet_.reset();
        turn_.reset();
        keep->viewDidDisappear();
        return;
    }
    presenting->dismissModalViewController(true, [this, sheet, keep] {
        // A sheet presented meanwhile for another dialog is left in place, but this dialog is
        // still told it disappeared.
        if (sheet_ == sheet) {
            sheet_.reset();
            turn_.reset();
        }
        keep->viewDidDisappear();
    });
}

std::optional<std::string> HttpLoginSheetPresenter::textOfField(const HttpAuthenticationDialog& dialog,
                                                                Field field) const {
    if (!sheet_ || &sheet_->dialog() != &dialog) return std::nullopt;
    TextField* text = sheet_->field(field);
    // An empty field reads as nullopt, just like a field that was never made.
    if (!text || !text->hasText()) return std::nullopt;
    return text->text();
}
