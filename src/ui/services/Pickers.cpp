#include "ui/services/Pickers.h"

#include "ui/controls/Button.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/services/SheetBar.h"

#include <cmath>

namespace platform::ui {

namespace {

constexpr float kWidth = 320, kHeight = 460, kBarHeight = 44, kRowHeight = 52, kThumbnail = 75, kGap = 4;

std::shared_ptr<View> sheet(std::shared_ptr<NavigationBar> bar) {
    auto view = View::create(Rect{0, 0, kWidth, kHeight});
    view->setBackgroundColor(Color::white(1));
    view->setClipsToBounds(true);
    view->addSubview(std::move(bar));
    return view;
}

}  // namespace

bool personHasImageData(const Person& person) {
    return !person.imageData.empty();
}
std::vector<uint8_t> personCopyImageData(const Person& person) {
    return person.imageData;
}

PeoplePickerNavigationController::PeoplePickerNavigationController(
    std::shared_ptr<const ContactsProvider> provider)
    : people_(provider ? provider->people() : std::vector<Person>{}) {}

PeoplePickerNavigationController::~PeoplePickerNavigationController() = default;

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
    view_ = sheet(bar);
    for (size_t i = 0; i < people_.size(); ++i) {
        const float y = kBarHeight + float(i) * kRowHeight;
        auto row = Button::create(ButtonType::Custom, Rect{0, y, kWidth, kRowHeight});
        row->addTarget(this, kControlEventTouchUpInside, [this, i](Control&) { selectPerson(i); });
        auto picture = ImageView::create(decodePhoto(people_[i].imageData));
        picture->setFrame(Rect{6, 4, kRowHeight - 8, kRowHeight - 8});
        picture->setContentMode(ContentMode::ScaleAspectFill);
        picture->setClipsToBounds(true);
        picture->setUserInteractionEnabled(false);
        row->addSubview(picture);
        auto name = Label::create(Rect{kRowHeight + 6, 0, kWidth - kRowHeight - 12, kRowHeight});
        name->setFont(Font::boldSystemFont(17));
        name->setText(people_[i].name);
        name->setBackgroundColor(Color::clear());
        name->setUserInteractionEnabled(false);
        row->addSubview(name);
        auto rule = View::create(Rect{0, kRowHeight - 1, kWidth, 1});
        rule->setBackgroundColor(Color::white(0.85f));
        row->addSubview(rule);
        view_->addSubview(row);
    }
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
    view_ = sheet(makeSheetBar(kWidth, platformString("Photos"), [this] { cancel(); }));
    if (photos_.empty()) {
        // Rather than a blank page: where the person can put pictures for it to offer.
        auto empty = View::create(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight});
        empty->setIdentifier("picker.empty");
        const struct {
            std::string text;
            Font font;
            LineBreakMode wrap;
        } lines[] = {{platformString("No Photos"), Font::boldSystemFont(18), LineBreakMode::WordWrap},
                     {platformString("Photos folder"), Font::systemFont(14), LineBreakMode::WordWrap},
                     {folder_.string(), Font::systemFont(13), LineBreakMode::CharacterWrap}};
        float y = 24;
        for (const auto& line : lines) {
            const float width = kWidth - 40;
            const float height = std::ceil(line.font.measure(line.text, {width, kHeight}, line.wrap).height);
            auto label = Label::create(Rect{20, y, width, height});
            label->setText(line.text);
            label->setFont(line.font);
            label->setTextColor(Color::white(0.35f));
            label->setTextAlignment(TextAlignment::Center);
            label->setNumberOfLines(0);
            label->setLineBreakMode(line.wrap);
            empty->addSubview(label);
            y += height + 12;
        }
        view_->addSubview(empty);
    }
    const int columns = int((kWidth - kGap) / (kThumbnail + kGap));
    for (size_t i = 0; i < photos_.size(); ++i) {
        const float x = kGap + float(i % columns) * (kThumbnail + kGap);
        const float y = kBarHeight + kGap + float(i / columns) * (kThumbnail + kGap);
        auto cell = Button::create(ButtonType::Custom, Rect{x, y, kThumbnail, kThumbnail});
        cell->addTarget(this, kControlEventTouchUpInside, [this, i](Control&) { choosePhoto(i); });
        auto thumbnail = ImageView::create(squareCrop(*photos_[i].image));
        thumbnail->setFrame(Rect{0, 0, kThumbnail, kThumbnail});
        thumbnail->setUserInteractionEnabled(false);
        cell->addSubview(thumbnail);
        view_->addSubview(cell);
    }
    return view_;
}

}  // namespace platform::ui
