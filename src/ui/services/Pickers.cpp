#include "ui/services/Pickers.h"

#include "platform/Collator.h"
#include "platform/Languages.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/ActivityIndicatorView.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/controls/PlatformStrings.h"
#include "ui/controls/ScrollView.h"
#include "ui/controls/TableView.h"
#include "ui/present/Scenario.h"
#include "ui/services/SheetBar.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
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

    void setBody(std::shared_ptr<ScrollView> body) {
        body_->removeFromSuperview();
        body_ = std::move(body);
        insertSubview(body_, 0);
        setNeedsLayout();
    }
    // A view over the body, under the bar, framed as the body is; none with null.
    void setCover(std::shared_ptr<View> cover) {
        if (cover_) cover_->removeFromSuperview();
        cover_ = std::move(cover);
        // Over the body (always the first subview), under the bar.
        if (cover_) insertSubview(cover_, 1);
        setNeedsLayout();
        layoutIfNeeded();
    }

protected:
    void layoutSubviews() override {
        const Rect b = bounds();
        bar_->setFrame(Rect{0, 0, b.width(), kBarHeight});
        const Rect body{0, kBarHeight, b.width(), std::max(0.0f, b.height() - kBarHeight)};
        body_->setFrame(body);
        if (cover_) cover_->setFrame(body);
    }

private:
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<ScrollView> body_;
    std::shared_ptr<View> cover_;
};

// What covers the photos while the one chosen is decoded: dimmed, a spinner in the middle, and every
// touch on it taken and dropped, so that none reaches the photos under it.
class WorkingCover : public View {
public:
    WorkingCover() : View(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight}) {
        setBackgroundColor(Color::white(0, 0.45f));
        spinner_ = ActivityIndicatorView::create(ActivityIndicatorViewStyle::WhiteLarge);
        spinner_->setIdentifier("picker.working");
        addSubview(spinner_);
        spinner_->startAnimating();
    }

protected:
    void layoutSubviews() override {
        const Rect b = bounds();
        const float side = ActivityIndicatorView::sideFor(ActivityIndicatorViewStyle::WhiteLarge);
        spinner_->setFrame(
            Rect{std::round((b.width() - side) / 2), std::round((b.height() - side) / 2), side, side});
    }
    void touchesBegan(const std::vector<Touch*>&) override {}
    void touchesMoved(const std::vector<Touch*>&) override {}
    void touchesEnded(const std::vector<Touch*>&) override {}
    void touchesCancelled(const std::vector<Touch*>&) override {}

private:
    std::shared_ptr<ActivityIndicatorView> spinner_;
};

// The sheet; Escape is its Cancel.
std::shared_ptr<View> sheet(std::shared_ptr<NavigationBar> bar, std::shared_ptr<ScrollView> body,
                            std::function<void()> cancel) {
    auto view = std::make_shared<PickerSheet>(std::move(bar), std::move(body));
    view->setEscapeAction(std::move(cancel));
    view->layoutIfNeeded();
    return view;
}

// One queue decodes the thumbnails of every picker, a photo at a time, so that however many photos a
// folder holds only one is in memory while it is decoded.
OperationQueue& thumbnailQueue() {
    static OperationQueue queue;
    static const bool oneAtATime = (queue.setMaxConcurrentOperationCount(1), true);
    (void)oneAtATime;
    return queue;
}

// The photos chosen are decoded on a queue of their own, not behind the thumbnails still to come.
OperationQueue& chosenPhotoQueue() {
    static OperationQueue queue;
    static const bool oneAtATime = (queue.setMaxConcurrentOperationCount(1), true);
    (void)oneAtATime;
    return queue;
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
        // A card's picture may be a camera's photo: decoded no larger than the row shows it.
        const int side = static_cast<int>(std::lround(kPicture * ctx.scale()));
        if (auto decoded = decodePhoto(picker_.people_[row].imageData, nullptr, side)) {
            const auto crop = squareCrop(*decoded);
            ctx.drawImage(
                *scaledImage(*crop, std::min(side, crop->pixelWidth()), std::min(side, crop->pixelWidth())),
                square);
        }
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
    if (view_) view_->setEscapeAction(nullptr);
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
        view_ =
            sheet(bar, emptyNotice(platformString("No Contacts"), platformString("Contacts folder"), folder_),
                  [this] { cancel(); });
        return view_;
    }
    rows_ = std::make_unique<Rows>(*this);
    table_ = TableView::create(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight});
    table_->setRowHeight(kRowHeight);
    table_->setDataSource(rows_.get());
    table_->setDelegate(rows_.get());
    view_ = sheet(bar, table_, [this] { cancel(); });
    return view_;
}

// What the decoding shares with its picker: whether the picker still wants thumbnails (read by the
// decoding thread) and, on the main thread, the picker and how many thumbnails are still to come.
struct ImagePickerController::Loading {
    std::atomic<bool> wanted{true};
    ImagePickerController* picker = nullptr;  // main thread only; null once the picker is gone
    size_t outstanding = 0;                   // main thread only
    std::uint64_t choice = 0;                 // main thread only: the last photo chosen, numbered
    bool choosing = false;                    // main thread only: that choice is being decoded
};

// The photos' grid: a square per photo, grey until its thumbnail comes. Its squares take no touches,
// so that a drag that starts on one scrolls the grid; a finger lifted on the square it came down on,
// without a drag, chooses that photo.
class ImagePickerController::Grid : public ScrollView {
public:
    Grid(size_t count, std::function<void(size_t)> chosen)
        : ScrollView(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight}), chosen_(std::move(chosen)) {
        setAlwaysBounceVertical(true);
        for (size_t i = 0; i < count; ++i) {
            auto square = ImageView::create();
            square->setBackgroundColor(Color::white(0.85f));
            squares_.push_back(square);
            addSubview(std::move(square));
        }
        place();
    }

    void show(size_t index, std::shared_ptr<const Image> thumbnail) {
        if (index < squares_.size()) squares_[index]->setImage(std::move(thumbnail));
    }
    // The square at index goes; those after it move up a place.
    void remove(size_t index) {
        if (index >= squares_.size()) return;
        squares_[index]->removeFromSuperview();
        squares_.erase(squares_.begin() + static_cast<std::ptrdiff_t>(index));
        pressed_.reset();
        place();
    }

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override { pressed_ = squareAt(*touches.front()); }
    void touchesMoved(const std::vector<Touch*>&) override {}
    void touchesEnded(const std::vector<Touch*>& touches) override {
        const auto pressed = std::exchange(pressed_, std::nullopt);
        if (pressed && pressed == squareAt(*touches.front())) chosen_(*pressed);
    }
    void touchesCancelled(const std::vector<Touch*>&) override { pressed_.reset(); }

private:
    void place() {
        const int columns = static_cast<int>((kWidth - kGap) / (kThumbnail + kGap));
        for (size_t i = 0; i < squares_.size(); ++i) {
            const float x = kGap + static_cast<float>(i % columns) * (kThumbnail + kGap);
            const float y = kGap + static_cast<float>(i / columns) * (kThumbnail + kGap);
            squares_[i]->setFrame(Rect{x, y, kThumbnail, kThumbnail});
            squares_[i]->setIdentifier("picker.photo." + std::to_string(i));
        }
        const size_t rows = (squares_.size() + columns - 1) / columns;
        setContentSize({kWidth, kGap + static_cast<float>(rows) * (kThumbnail + kGap)});
    }

    std::optional<size_t> squareAt(const Touch& touch) const {
        const Point at = touch.locationInView(this);
        for (size_t i = 0; i < squares_.size(); ++i)
            if (squares_[i]->frame().contains(at)) return i;
        return std::nullopt;
    }

    std::function<void(size_t)> chosen_;
    std::vector<std::shared_ptr<ImageView>> squares_;  // subviews, in the photos' order
    std::optional<size_t> pressed_;
};

ImagePickerController::ImagePickerController(const std::filesystem::path& folder)
    : folder_(folder), loading_(std::make_shared<Loading>()) {
    for (auto& path : photoFiles(folder)) photos_.push_back({std::move(path), nullptr});
    loading_->picker = this;
    loading_->outstanding = photos_.size();
    backgroundWork_ = Scenario::registerBackgroundWork(
        [loading = loading_] { return loading->outstanding > 0 || loading->choosing; });
    const float scale = DeviceProfile::current().screenScale();
    const int side = static_cast<int>(std::lround(kThumbnail * scale));
    for (const Photo& photo : photos_) {
        thumbnailQueue().addOperationWithBlock([loading = loading_, path = photo.path, side, scale] {
            std::string why;
            std::shared_ptr<Image> thumbnail;
            if (loading->wanted) thumbnail = loadPhotoThumbnail(path, side, scale, &why);
            RunLoop::performOnMainThread(
                [loading, path, thumbnail = std::move(thumbnail), why] {
                    --loading->outstanding;
                    if (loading->picker) loading->picker->thumbnailDecoded(path, thumbnail, why);
                },
                false);
        });
    }
}

ImagePickerController::~ImagePickerController() {
    loading_->wanted = false;
    loading_->picker = nullptr;
    Scenario::unregisterBackgroundWork(backgroundWork_);
    // The sheet may outlive the picker, in a pop-over that is still closing.
    if (view_) view_->setEscapeAction(nullptr);
}

bool ImagePickerController::isLoading() const {
    return loading_->outstanding > 0;
}

void ImagePickerController::thumbnailDecoded(const std::filesystem::path& path,
                                             std::shared_ptr<Image> thumbnail, const std::string& why) {
    const auto at =
        std::find_if(photos_.begin(), photos_.end(), [&](const Photo& p) { return p.path == path; });
    if (at == photos_.end()) return;
    const auto index = static_cast<size_t>(at - photos_.begin());
    if (thumbnail) {
        at->thumbnail = thumbnail;
        if (grid_) grid_->show(index, std::move(thumbnail));
        return;
    }
    log(LogLevel::Warning, "photos: " + path.filename().string() + " is left out: " + why);
    photos_.erase(at);
    if (grid_) grid_->remove(index);
    if (photos_.empty() && view_) showEmptyNotice();
}

void ImagePickerController::choosePhoto(size_t index) {
    if (index >= photos_.size() || !delegate_ || loading_->choosing) return;
    const std::uint64_t choice = ++loading_->choice;
    loading_->choosing = true;
    showWorking(true);
    chosenPhotoQueue().addOperationWithBlock(
        [loading = loading_, path = photos_[index].path, cover = photoSideNeeded_, choice] {
            std::string why;
            std::shared_ptr<Image> photo;
            if (loading->wanted) photo = loadPhoto(path, &why, cover);
            RunLoop::performOnMainThread(
                [loading, path, photo = std::move(photo), why, choice] {
                    // A choice cancelled meanwhile, or a picker gone, takes nothing.
                    if (!loading->choosing || loading->choice != choice) return;
                    loading->choosing = false;
                    if (loading->picker) loading->picker->photoDecoded(path, photo, why);
                },
                false);
        });
}

bool ImagePickerController::isChoosing() const {
    return loading_->choosing;
}

void ImagePickerController::photoDecoded(const std::filesystem::path& path, std::shared_ptr<Image> photo,
                                         const std::string& why) {
    showWorking(false);
    if (!photo) {
        log(LogLevel::Warning, "photos: " + path.filename().string() + " cannot be chosen: " + why);
        return;
    }
    ImagePickerMediaInfo info;
    info.originalImage = std::move(photo);
    if (allowsEditing_) info.editedImage = squareCrop(*info.originalImage);
    if (delegate_) delegate_->didFinishPickingMedia(*this, info);
}

void ImagePickerController::cancel() {
    loading_->choosing = false;
    showWorking(false);
    if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
}

void ImagePickerController::showWorking(bool working) {
    if (working == (working_ != nullptr)) return;
    working_ = working ? std::make_shared<WorkingCover>() : nullptr;
    if (view_) static_cast<PickerSheet&>(*view_).setCover(working_);
}

void ImagePickerController::showEmptyNotice() {
    grid_.reset();
    static_cast<PickerSheet&>(*view_).setBody(
        emptyNotice(platformString("No Photos"), platformString("Photos folder"), folder_));
}

std::shared_ptr<View> ImagePickerController::view() {
    if (view_) return view_;
    auto bar = makeSheetBar(kWidth, platformString("Photos"), [this] { cancel(); });
    if (photos_.empty()) {
        view_ = sheet(bar, emptyNotice(platformString("No Photos"), platformString("Photos folder"), folder_),
                      [this] { cancel(); });
        return view_;
    }
    grid_ = std::make_shared<Grid>(photos_.size(), [this](size_t i) { choosePhoto(i); });
    for (size_t i = 0; i < photos_.size(); ++i)
        if (photos_[i].thumbnail) grid_->show(i, photos_[i].thumbnail);
    view_ = sheet(bar, grid_, [this] { cancel(); });
    if (working_) static_cast<PickerSheet&>(*view_).setCover(working_);
    return view_;
}

}  // namespace platform::ui
