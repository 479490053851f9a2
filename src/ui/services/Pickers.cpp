#include "ui/services/Pickers.h"

#include "platform/Collator.h"
#include "platform/Languages.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/controls/ScrollView.h"
#include "ui/controls/TableView.h"
#include "ui/services/SheetBar.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace platform::ui {

namespace {

constexpr float kWidth = 320, kHeight = 460, kBarHeight = 44, kRowHeight = 52, kPicture = 44, kThumbnail = 75,
                kGap = 4;

// A picker's sheet: its bar along the top and what scrolls under it, both as wide as the sheet and
// the scrolling part as high as the rest, whatever size the modal screen or the pop-over gives it.
class PickerSheet : public View {
public:
    PickerSheet(std::shared_ptr<NavigationBar> bar, std::shared_ptr<ScrollView> body)
        : View(Rect{0, 0, kWidth, kHeight}), bar_(std::move(bar)), body_(std::move(body)) {
        setBackgroundColor(Color::white(1));
        setClipsToBounds(true);
        addSubview(body_);
        addSubview(bar_);
    }

protected:
    void layoutSubviews() override {
        const Rect b = bounds();
        bar_->setFrame(Rect{0, 0, b.width(), kBarHeight});
        body_->setFrame(Rect{0, kBarHeight, b.width(), std::max(0.0f, b.height() - kBarHeight)});
    }

private:
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<ScrollView> body_;
};

std::shared_ptr<View> sheet(std::shared_ptr<NavigationBar> bar, std::shared_ptr<ScrollView> body) {
    auto view = std::make_shared<PickerSheet>(std::move(bar), std::move(body));
    view->layoutIfNeeded();
    return view;
}

// What a picker with nothing to offer shows: a title, what it takes its choices from, and the folder,
// rather than a blank page. It scrolls when the sheet is too small for a long folder name.
std::shared_ptr<ScrollView> emptyNotice(const std::string& title, const std::string& explanation,
                                        const std::filesystem::path& folder) {
    auto notice = ScrollView::create(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight});
    notice->setIdentifier("picker.empty");
    const struct {
        std::string text;
        Font font;
        LineBreakMode wrap;
    } lines[] = {{title, Font::boldSystemFont(18), LineBreakMode::WordWrap},
                 {explanation, Font::systemFont(14), LineBreakMode::WordWrap},
                 {folder.string(), Font::systemFont(13), LineBreakMode::CharacterWrap}};
    float y = 24;
    for (const auto& line : lines) {
        if (line.text.empty()) continue;
        const float width = kWidth - 40;
        const float height = std::ceil(line.font.measure(line.text, {width, 10000}, line.wrap).height);
        auto label = Label::create(Rect{20, y, width, height});
        label->setText(line.text);
        label->setFont(line.font);
        label->setTextColor(Color::white(0.35f));
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setLineBreakMode(line.wrap);
        notice->addSubview(label);
        y += height + 12;
    }
    notice->setContentSize({kWidth, y + 12});
    return notice;
}

// The photos' grid. Its thumbnails take no touches, so that a drag that starts on one scrolls the
// grid; a finger lifted on the thumbnail it came down on, without a drag, chooses it.
class PhotoGrid : public ScrollView {
public:
    explicit PhotoGrid(std::function<void(size_t)> chosen)
        : ScrollView(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight}), chosen_(std::move(chosen)) {
        setAlwaysBounceVertical(true);
    }

    void addThumbnail(std::shared_ptr<View> thumbnail) {
        thumbnails_.push_back(thumbnail.get());
        addSubview(std::move(thumbnail));
    }

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override {
        pressed_ = thumbnailAt(*touches.front());
    }
    void touchesMoved(const std::vector<Touch*>&) override {}
    void touchesEnded(const std::vector<Touch*>& touches) override {
        const auto pressed = std::exchange(pressed_, std::nullopt);
        if (pressed && pressed == thumbnailAt(*touches.front())) chosen_(*pressed);
    }
    void touchesCancelled(const std::vector<Touch*>&) override { pressed_.reset(); }

private:
    std::optional<size_t> thumbnailAt(const Touch& touch) const {
        const Point at = touch.locationInView(this);
        for (size_t i = 0; i < thumbnails_.size(); ++i)
            if (thumbnails_[i]->frame().contains(at)) return i;
        return std::nullopt;
    }

    std::function<void(size_t)> chosen_;
    std::vector<View*> thumbnails_;  // subviews, in the photos' order
    std::optional<size_t> pressed_;
};

}  // namespace

bool personHasImageData(const Person& person) {
    return !person.imageData.empty();
}
std::vector<uint8_t> personCopyImageData(const Person& person) {
    return person.imageData;
}

// The people's rows: a picture at the left (a blank one for someone without, so that the names line
// up) and the name; a tap picks the person.
class PeoplePickerNavigationController::Rows : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Rows(PeoplePickerNavigationController& picker)
        : picker_(picker), pictures_(picker.people_.size()) {}

    int numberOfRows(TableView&, int) override { return static_cast<int>(picker_.people_.size()); }

    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath indexPath) override {
        static const std::string kReuse = "person";
        auto cell = table.dequeueReusableCell(kReuse);
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, kReuse);
            cell->textLabel().setFont(Font::boldSystemFont(17));
        }
        const auto row = static_cast<size_t>(indexPath.row);
        cell->setIdentifier("picker.person." + std::to_string(row));
        cell->textLabel().setText(picker_.people_[row].name);
        cell->imageView().setImage(picture(row));
        return cell;
    }

    void didSelectRow(TableView& table, IndexPath indexPath) override {
        table.deselectRow(indexPath, false);
        picker_.selectPerson(static_cast<size_t>(indexPath.row));
    }

private:
    // Drawn when the row first shows: the centred square of the person's picture, a little smaller
    // than the row so that pictures of rows next to each other do not touch.
    std::shared_ptr<Image> picture(size_t row) {
        auto& picture = pictures_[row];
        if (picture) return picture;
        const Rect square{0, 0, kPicture, kPicture};
        ImageContext ctx(square.size);
        if (auto decoded = decodePhoto(picker_.people_[row].imageData))
            ctx.drawImage(*squareCrop(*decoded), square);
        picture = ctx.image();
        return picture;
    }

    PeoplePickerNavigationController& picker_;
    std::vector<std::shared_ptr<Image>> pictures_;
};

PeoplePickerNavigationController::PeoplePickerNavigationController(
    std::shared_ptr<const ContactsProvider> provider)
    : people_(provider ? provider->people() : std::vector<Person>{}),
      folder_(provider ? provider->folder() : std::filesystem::path{}) {
    const auto languages = preferredLanguages();
    const Collator collator = Collator::caseInsensitive(languages.empty() ? "en" : languages.front());
    std::stable_sort(people_.begin(), people_.end(),
                     [&](const Person& a, const Person& b) { return collator.less(a.name, b.name); });
}

PeoplePickerNavigationController::~PeoplePickerNavigationController() {
    // The table may outlive the picker, in a pop-over that is still closing.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void PeoplePickerNavigationController::setBarStyleBlack(bool black) {
    black_ = black;
}

void PeoplePickerNavigationController::selectPerson(size_t index) {
    if (index >= people_.size() || !delegate_) return;
    delegate_->shouldContinueAfterSelectingPerson(*this, people_[index]);
}

void PeoplePickerNavigationController::cancel() {
    if (delegate_) delegate_->peoplePickerNavigationControllerDidCancel(*this);
}

std::shared_ptr<View> PeoplePickerNavigationController::view() {
    if (view_) return view_;
    auto bar = makeSheetBar(kWidth, platformString("Contacts"), [this] { cancel(); });
    bar->setBarStyle(black_ ? BarStyle::Black : BarStyle::Default);
    if (people_.empty()) {
        view_ = sheet(bar,
                      emptyNotice(platformString("No Contacts"), platformString("Contacts folder"), folder_));
        return view_;
    }
    rows_ = std::make_unique<Rows>(*this);
    table_ = TableView::create(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight});
    table_->setRowHeight(kRowHeight);
    table_->setDataSource(rows_.get());
    table_->setDelegate(rows_.get());
    view_ = sheet(bar, table_);
    return view_;
}

ImagePickerController::ImagePickerController(const std::filesystem::path& folder)
    : folder_(folder), photos_(loadPhotos(folder)) {}

ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::choosePhoto(size_t index) {
    if (index >= photos_.size() || !delegate_) return;
    ImagePickerMediaInfo info;
    info.originalImage = photos_[index].image;
    if (allowsEditing_) info.editedImage = squareCrop(*info.originalImage);
    delegate_->didFinishPickingMedia(*this, info);
}

void ImagePickerController::cancel() {
    if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
}

std::shared_ptr<View> ImagePickerController::view() {
    if (view_) return view_;
    auto bar = makeSheetBar(kWidth, platformString("Photos"), [this] { cancel(); });
    if (photos_.empty()) {
        view_ =
            sheet(bar, emptyNotice(platformString("No Photos"), platformString("Photos folder"), folder_));
        return view_;
    }
    auto grid = std::make_shared<PhotoGrid>([this](size_t i) { choosePhoto(i); });
    const int columns = static_cast<int>((kWidth - kGap) / (kThumbnail + kGap));
    for (size_t i = 0; i < photos_.size(); ++i) {
        const float x = kGap + static_cast<float>(i % columns) * (kThumbnail + kGap);
        const float y = kGap + static_cast<float>(i / columns) * (kThumbnail + kGap);
        auto thumbnail = ImageView::create(squareCrop(*photos_[i].image));
        thumbnail->setFrame(Rect{x, y, kThumbnail, kThumbnail});
        thumbnail->setIdentifier("picker.photo." + std::to_string(i));
        grid->addThumbnail(std::move(thumbnail));
    }
    const size_t rows = (photos_.size() + columns - 1) / columns;
    grid->setContentSize({kWidth, kGap + static_cast<float>(rows) * (kThumbnail + kGap)});
    view_ = sheet(bar, grid);
    return view_;
}

}  // namespace platform::ui
