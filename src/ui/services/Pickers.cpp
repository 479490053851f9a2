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
                kGap = 4, kNoticeHeight = 32;

// What covers the choices while the one chosen is decoded: dimmed, a spinner in the middle, and every
// touch on it taken and dropped, so that none reaches the choices under it.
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

// A picker's sheet: its bar along the top and what scrolls under it, both as wide as the sheet and
// the scrolling part as high as the rest, whatever size the modal screen or the pop-over gives it;
// over the choices, the spinner's cover while a choice is decoded, and a line at the bottom that says
// what became of it.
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
    void setWorking(bool working) {
        if (working == (cover_ != nullptr)) return;
        if (cover_) cover_->removeFromSuperview();
        cover_ = working ? std::make_shared<WorkingCover>() : nullptr;
        // Over the body (always the first subview), under the bar.
        if (cover_) insertSubview(cover_, 1);
        setNeedsLayout();
        layoutIfNeeded();
    }
    // One line over the bottom of the choices; none for an empty text.
    void setNotice(const std::string& text) {
        if (notice_ ? notice_->text() == text : text.empty()) return;
        if (notice_) notice_->removeFromSuperview();
        notice_.reset();
        if (text.empty()) return;
        notice_ = Label::create();
        notice_->setIdentifier("picker.notice");
        notice_->setText(text);
        notice_->setFont(Font::boldSystemFont(14));
        notice_->setTextColor(Color::white(1));
        notice_->setBackgroundColor(Color::rgba(0.55f, 0.05f, 0.05f, 0.92f));
        notice_->setTextAlignment(TextAlignment::Center);
        notice_->setNumberOfLines(1);
        notice_->setAdjustsFontSizeToFitWidth(true);
        notice_->setMinimumFontSize(10);
        notice_->setLineBreakMode(LineBreakMode::TailTruncation);
        addSubview(notice_);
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
        if (notice_)
            notice_->setFrame(
                Rect{0, std::max(kBarHeight, b.height() - kNoticeHeight), b.width(), kNoticeHeight});
    }

private:
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<ScrollView> body_;
    std::shared_ptr<View> cover_;  // while a chosen picture is decoded
    std::shared_ptr<Label> notice_;
};

// The sheet; Escape is its Cancel.
std::shared_ptr<View> sheet(std::shared_ptr<NavigationBar> bar, std::shared_ptr<ScrollView> body,
                            std::function<void()> cancel) {
    auto view = std::make_shared<PickerSheet>(std::move(bar), std::move(body));
    view->setEscapeAction(std::move(cancel));
    view->layoutIfNeeded();
    return view;
}

// One queue decodes the pictures of every picker's list (the photos' thumbnails, the people's pictures),
// one at a time, so that however many a folder holds only one is in memory while it is decoded.
OperationQueue& listQueue() {
    static OperationQueue queue;
    static const bool oneAtATime = (queue.setMaxConcurrentOperationCount(1), true);
    (void)oneAtATime;
    return queue;
}

// The pictures chosen are decoded on a queue of their own, not behind those of the lists still to come.
OperationQueue& choiceQueue() {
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

PickerSheet& sheetOf(View& view) {
    return static_cast<PickerSheet&>(view);
}

}  // namespace

// What a picker shares with the pictures it has decoded off the main thread: whether it still wants
// them (read by the decoding threads) and, on the main thread, whether it is still there, how many
// pictures of its list are still to come, the choice being decoded and the line it shows.
struct PickerDecoding {
    std::atomic<bool> wanted{true};
    bool alive = true;         // main thread only: false once the picker is gone
    size_t outstanding = 0;    // main thread only
    std::uint64_t choice = 0;  // main thread only: the last choice, numbered
    bool choosing = false;     // main thread only: that choice is being decoded
    std::string notice;        // main thread only
    int backgroundWork = 0;    // the token settle waits on (Scenario.h)

    static std::shared_ptr<PickerDecoding> start() {
        auto decoding = std::make_shared<PickerDecoding>();
        decoding->backgroundWork =
            Scenario::registerBackgroundWork([weak = std::weak_ptr<PickerDecoding>(decoding)] {
                const auto shown = weak.lock();
                return shown && (shown->outstanding > 0 || shown->choosing);
            });
        return decoding;
    }
    // The picker goes: what is still to come is dropped.
    void end() {
        wanted = false;
        alive = false;
        choosing = false;
        Scenario::unregisterBackgroundWork(backgroundWork);
    }

    // Decodes a picture of the picker's list on the list queue; done has it (or why it is none) on the
    // main thread, while the picker is there.
    template <class Picture>
    static void list(const std::shared_ptr<PickerDecoding>& self, std::function<Picture(std::string*)> decode,
                     std::function<void(Picture, const std::string&)> done) {
        ++self->outstanding;
        listQueue().addOperationWithBlock([self, decode = std::move(decode), done = std::move(done)] {
            std::string why;
            Picture picture{};
            if (self->wanted) picture = decode(&why);
            RunLoop::performOnMainThread(
                [self, done, picture = std::move(picture), why] {
                    --self->outstanding;
                    if (self->alive) done(picture, why);
                },
                false);
        });
    }

    // Decodes the picture chosen on the choice queue, unless one is being decoded (false); done has it
    // on the main thread, unless the choice was cancelled or the picker went meanwhile.
    template <class Picture>
    static bool choose(const std::shared_ptr<PickerDecoding>& self,
                       std::function<Picture(std::string*)> decode,
                       std::function<void(Picture, const std::string&)> done) {
        if (self->choosing) return false;
        const std::uint64_t choice = ++self->choice;
        self->choosing = true;
        choiceQueue().addOperationWithBlock(
            [self, decode = std::move(decode), done = std::move(done), choice] {
                std::string why;
                Picture picture{};
                if (self->wanted) picture = decode(&why);
                RunLoop::performOnMainThread(
                    [self, done, picture = std::move(picture), why, choice] {
                        if (!self->alive || !self->choosing || self->choice != choice) return;
                        self->choosing = false;
                        done(picture, why);
                    },
                    false);
            });
        return true;
    }
};

namespace {

// The sheet of a picker as its decoding leaves it: covered while a choice is decoded, with its line.
void showDecoding(const std::shared_ptr<View>& view, const PickerDecoding& decoding) {
    if (!view) return;
    sheetOf(*view).setWorking(decoding.choosing);
    sheetOf(*view).setNotice(decoding.notice);
}

}  // namespace

bool personHasImageData(const Person& person) {
    return !person.imageData.empty();
}
std::vector<uint8_t> personCopyImageData(const Person& person) {
    return person.imageData;
}

// The people's rows: a picture at the left (a blank one for someone without, or while it is decoded,
// so that the names line up) and the name; a tap picks the person.
class PeoplePickerNavigationController::Rows : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Rows(PeoplePickerNavigationController& picker) : picker_(picker) {
        ImageContext ctx(Size{kPicture, kPicture});
        blank_ = ctx.image();
    }

    int numberOfRows(TableView&, int) override { return static_cast<int>(picker_.people_->size()); }

    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath indexPath) override {
        static const std::string kReuse = "person";
        auto cell = table.dequeueReusableCell(kReuse);
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, kReuse);
            cell->textLabel().setFont(Font::boldSystemFont(17));
        }
        const auto row = static_cast<size_t>(indexPath.row);
        cell->setIdentifier("picker.person." + std::to_string(row));
        cell->textLabel().setText((*picker_.people_)[row].name);
        show(*cell, picker_.rowPictures_[row]);
        return cell;
    }

    void didSelectRow(TableView& table, IndexPath indexPath) override {
        table.deselectRow(indexPath, false);
        picker_.selectPerson(static_cast<size_t>(indexPath.row));
    }

    void show(TableViewCell& cell, const std::shared_ptr<const Image>& picture) {
        cell.imageView().setImage(picture ? picture : blank_);
    }

private:
    PeoplePickerNavigationController& picker_;
    std::shared_ptr<const Image> blank_;
};

PeoplePickerNavigationController::PeoplePickerNavigationController(
    std::shared_ptr<const ContactsProvider> provider)
    : folder_(provider ? provider->folder() : std::filesystem::path{}), decoding_(PickerDecoding::start()) {
    std::vector<Person> people = provider ? provider->people() : std::vector<Person>{};
    const auto languages = preferredLanguages();
    const Collator collator = Collator::caseInsensitive(languages.empty() ? "en" : languages.front());
    std::stable_sort(people.begin(), people.end(),
                     [&](const Person& a, const Person& b) { return collator.less(a.name, b.name); });
    people_ = std::make_shared<const std::vector<Person>>(std::move(people));
    rowPictures_.resize(people_->size());
    // A card's picture may be a camera's photo: decoded no larger than the row shows it, a little
    // smaller than the row so that pictures of rows next to each other do not touch.
    const float scale = DeviceProfile::current().screenScale();
    const int side = static_cast<int>(std::lround(kPicture * scale));
    for (size_t i = 0; i < people_->size(); ++i) {
        if ((*people_)[i].imageData.empty()) continue;
        PickerDecoding::list<std::shared_ptr<Image>>(
            decoding_,
            [people = people_, i, side, scale](std::string* why) {
                return decodePhotoThumbnail((*people)[i].imageData, side, scale, why);
            },
            [this, i](std::shared_ptr<Image> picture, const std::string&) {
                rowPictureDecoded(i, std::move(picture));
            });
    }
}

PeoplePickerNavigationController::~PeoplePickerNavigationController() {
    decoding_->end();
    // The table may outlive the picker, in a pop-over that is still closing.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
    if (view_) view_->setEscapeAction(nullptr);
}

const std::vector<Person>& PeoplePickerNavigationController::people() const {
    return *people_;
}

void PeoplePickerNavigationController::setBarStyleBlack(bool black) {
    black_ = black;
}

bool PeoplePickerNavigationController::isChoosing() const {
    return decoding_->choosing;
}

bool PeoplePickerNavigationController::isLoading() const {
    return decoding_->outstanding > 0;
}

std::shared_ptr<const Image> PeoplePickerNavigationController::rowPicture(size_t index) const {
    return index < rowPictures_.size() ? rowPictures_[index] : nullptr;
}

void PeoplePickerNavigationController::rowPictureDecoded(size_t index, std::shared_ptr<Image> picture) {
    if (!picture || index >= rowPictures_.size()) return;
    rowPictures_[index] = picture;
    if (!table_ || !rows_) return;
    if (TableViewCell* cell = table_->cellForRow({0, static_cast<int>(index)})) rows_->show(*cell, picture);
}

void PeoplePickerNavigationController::selectPerson(size_t index) {
    if (index >= people_->size() || !delegate_ || decoding_->choosing) return;
    showNotice({});
    const Person& person = (*people_)[index];
    if (pictureSideNeeded_ <= 0 || person.imageData.empty()) {
        tellChosen(person);
        return;
    }
    PickerDecoding::choose<std::shared_ptr<const Image>>(
        decoding_,
        [people = people_, index, side = pictureSideNeeded_](std::string* why) {
            return decodePhotoToFit((*people)[index].imageData, side, why);
        },
        [this, index](std::shared_ptr<const Image> picture, const std::string& why) {
            pictureDecoded(index, std::move(picture), why);
        });
    showDecoding(view_, *decoding_);
}

void PeoplePickerNavigationController::pictureDecoded(size_t index, std::shared_ptr<const Image> picture,
                                                      const std::string& why) {
    showDecoding(view_, *decoding_);
    if (!picture) {
        log(LogLevel::Warning, "contacts: the picture of the person chosen cannot be used: " + why);
        showNotice(platformString("Picture not usable"));
        return;
    }
    Person chosen = (*people_)[index];
    chosen.picture = std::move(picture);
    tellChosen(chosen);
}

void PeoplePickerNavigationController::tellChosen(const Person& person) {
    if (delegate_) delegate_->shouldContinueAfterSelectingPerson(*this, person);
}

void PeoplePickerNavigationController::cancel() {
    decoding_->choosing = false;
    showDecoding(view_, *decoding_);
    if (delegate_) delegate_->peoplePickerNavigationControllerDidCancel(*this);
}

void PeoplePickerNavigationController::showNotice(const std::string& text) {
    decoding_->notice = text;
    showDecoding(view_, *decoding_);
}

std::shared_ptr<View> PeoplePickerNavigationController::view() {
    if (view_) return view_;
    auto bar = makeSheetBar(kWidth, platformString("Contacts"), [this] { cancel(); });
    bar->setBarStyle(black_ ? BarStyle::Black : BarStyle::Default);
    if (people_->empty()) {
        view_ =
            sheet(bar, emptyNotice(platformString("No Contacts"), platformString("Contacts folder"), folder_),
                  [this] { cancel(); });
    } else {
        rows_ = std::make_unique<Rows>(*this);
        table_ = TableView::create(Rect{0, kBarHeight, kWidth, kHeight - kBarHeight});
        table_->setRowHeight(kRowHeight);
        table_->setDataSource(rows_.get());
        table_->setDelegate(rows_.get());
        view_ = sheet(bar, table_, [this] { cancel(); });
    }
    showDecoding(view_, *decoding_);
    return view_;
}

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
    : folder_(folder), decoding_(PickerDecoding::start()) {
    for (auto& path : photoFiles(folder)) photos_.push_back({std::move(path), nullptr});
    const float scale = DeviceProfile::current().screenScale();
    const int side = static_cast<int>(std::lround(kThumbnail * scale));
    for (const Photo& photo : photos_) {
        PickerDecoding::list<std::shared_ptr<Image>>(
            decoding_,
            [path = photo.path, side, scale](std::string* why) {
                return loadPhotoThumbnail(path, side, scale, why);
            },
            [this, path = photo.path](std::shared_ptr<Image> thumbnail, const std::string& why) {
                thumbnailDecoded(path, std::move(thumbnail), why);
            });
    }
}

ImagePickerController::~ImagePickerController() {
    decoding_->end();
    // The sheet may outlive the picker, in a pop-over that is still closing.
    if (view_) view_->setEscapeAction(nullptr);
}

bool ImagePickerController::isLoading() const {
    return decoding_->outstanding > 0;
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
    if (index >= photos_.size() || !delegate_ || decoding_->choosing) return;
    showNotice({});
    PickerDecoding::choose<std::shared_ptr<Image>>(
        decoding_,
        [path = photos_[index].path, cover = photoSideNeeded_](std::string* why) {
            return loadPhoto(path, why, cover);
        },
        [this, path = photos_[index].path](std::shared_ptr<Image> photo, const std::string& why) {
            photoDecoded(path, std::move(photo), why);
        });
    showDecoding(view_, *decoding_);
}

bool ImagePickerController::isChoosing() const {
    return decoding_->choosing;
}

void ImagePickerController::photoDecoded(const std::filesystem::path& path, std::shared_ptr<Image> photo,
                                         const std::string& why) {
    showDecoding(view_, *decoding_);
    if (!photo) {
        log(LogLevel::Warning, "photos: " + path.filename().string() + " cannot be chosen: " + why);
        showNotice(platformString("Picture not usable"));
        return;
    }
    ImagePickerMediaInfo info;
    info.originalImage = std::move(photo);
    if (allowsEditing_) info.editedImage = squareCrop(*info.originalImage);
    if (delegate_) delegate_->didFinishPickingMedia(*this, info);
}

void ImagePickerController::cancel() {
    decoding_->choosing = false;
    showDecoding(view_, *decoding_);
    if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
}

void ImagePickerController::showNotice(const std::string& text) {
    decoding_->notice = text;
    showDecoding(view_, *decoding_);
}

void ImagePickerController::showEmptyNotice() {
    grid_.reset();
    sheetOf(*view_).setBody(
        emptyNotice(platformString("No Photos"), platformString("Photos folder"), folder_));
}

std::shared_ptr<View> ImagePickerController::view() {
    if (view_) return view_;
    auto bar = makeSheetBar(kWidth, platformString("Photos"), [this] { cancel(); });
    if (photos_.empty()) {
        view_ = sheet(bar, emptyNotice(platformString("No Photos"), platformString("Photos folder"), folder_),
                      [this] { cancel(); });
    } else {
        grid_ = std::make_shared<Grid>(photos_.size(), [this](size_t i) { choosePhoto(i); });
        for (size_t i = 0; i < photos_.size(); ++i)
            if (photos_[i].thumbnail) grid_->show(i, photos_[i].thumbnail);
        view_ = sheet(bar, grid_, [this] { cancel(); });
    }
    showDecoding(view_, *decoding_);
    return view_;
}

}  // namespace platform::ui
