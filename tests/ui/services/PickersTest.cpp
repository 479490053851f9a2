// The pickers on small fixtures made here: photos in PNG and JPEG (and damaged ones, which are left
// out and logged), contacts from two vCards with pictures; a choice, a cancel, Escape, the square crop;
// people in the order of their names as the interface's language orders them; pickers without photos
// or people, which say where they come from. Thirty photos of a camera's size: the picker's first
// frame comes before any is decoded, and their thumbnails at thumbnail size. The photo chosen is
// decoded off the main thread under a spinner that takes the taps made meanwhile; a photo stored on
// its side shows upright. The people's pictures are decoded off the main thread likewise; a picture
// that cannot be chosen is said in one line.
#include "PhotoFixtures.h"
#include "platform/Base64.h"
#include "platform/Languages.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "support/TempHome.h"
#include "support/ui/CameraPhoto.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Label.h"
#include "ui/services/Pickers.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace platform::ui;
namespace fs = std::filesystem;
using uitest::near;

namespace {

// A picture of w × h points: red on the left third, green in the middle, blue on the right.
std::shared_ptr<Image> bands(int w, int h) {
    ImageContext ctx(Size{float(w), float(h)}, 1);
    const Color colors[] = {Color::rgba(1, 0, 0, 1), Color::rgba(0, 1, 0, 1), Color::rgba(0, 0, 1, 1)};
    for (int i = 0; i < 3; ++i) {
        ctx.setFillColor(colors[i]);
        ctx.fillRect(Rect{float(i * w) / 3, 0, float(w) / 3 + 1, float(h)});
    }
    return ctx.image();
}

std::vector<uint8_t> jpegOf(const Image& image) {
    return uitest::jpegOf(image.pixelWidth(), image.pixelHeight(), [&](int y, uint8_t* rgb) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const Rgba p = image.pixel(x, y);
            rgb[3 * x] = p.r, rgb[3 * x + 1] = p.g, rgb[3 * x + 2] = p.b;
        }
    });
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A PNG header that claims a size, with nothing after it.
std::vector<uint8_t> pngHeaderClaiming(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return bytes;
}

// The view of the tree under view with that identifier, or null.
View* findIdentified(View& view, const std::string& identifier) {
    if (view.identifier() == identifier) return &view;
    for (const auto& child : view.subviews())
        if (View* found = findIdentified(*child, identifier)) return found;
    return nullptr;
}

struct PickerRecorder : PeoplePickerNavigationControllerDelegate, ImagePickerControllerDelegate {
    bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController&,
                                            const Person& person) override {
        events.push_back("person " + person.name);
        chosenData = personCopyImageData(person);
        chosenPicture = person.picture;
        return false;
    }
    void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController&) override {
        events.push_back("people cancelled");
    }
    void didFinishPickingMedia(ImagePickerController&, const ImagePickerMediaInfo& info) override {
        events.push_back("photo");
        media = info;
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override {
        events.push_back("photos cancelled");
    }
    std::vector<std::string> events;
    std::vector<uint8_t> chosenData;
    std::shared_ptr<const Image> chosenPicture;
    ImagePickerMediaInfo media;
};

// A phone's screen in a window, under a view over all of it that counts the taps reaching it: the
// screen beneath a picker shown over it.
struct ScreenBeneath {
    struct Counter : View {
        explicit Counter(int& taps) : View(Rect{0, 0, 320, 480}), taps_(taps) {}
        void touchesEnded(const std::vector<Touch*>&) override { ++taps_; }
        int& taps_;
    };
    int taps = 0;
    std::shared_ptr<View> root = [this] {
        auto view = View::create(Rect{0, 0, 320, 480});
        view->addSubview(std::make_shared<Counter>(taps));
        return view;
    }();
    Window window{root};
    TouchSynthesizer finger{window};
};

class PickersTest : public uitest::UiTest {
protected:
    void SetUp() override {
        platform::setLogSink(
            [this](platform::LogLevel, std::string_view line) { log_ += std::string(line) + "\n"; });
    }
    void TearDown() override {
        platform::setLogSink(nullptr);
        UiTest::TearDown();
    }
    // Runs the main loop until the picker's thumbnails have all come (each wakes it).
    static void waitForThumbnails(const ImagePickerController& picker) {
        while (picker.isLoading()) platform::RunLoop::main().runOnce();
    }
    // Chooses the photo at index and runs the main loop until it has come (or turned out not to).
    static void choose(ImagePickerController& picker, size_t index) {
        picker.choosePhoto(index);
        while (picker.isChoosing()) platform::RunLoop::main().runOnce();
    }
    Bitmap draw(View& view, const std::string& name) {
        Transaction::flush();
        Bitmap bitmap = render(*view.layer(), 0, 1);
        bitmap.writePNG(uitest::outputPath("services-" + name + ".png"));
        return bitmap;
    }
    testsupport::TempHome home_;
    std::string log_;
};

TEST_F(PickersTest, PhotosDecodeAndDamagedOnesAreLeftOut) {
    writeFile(photosFolder() / "a-wide.png", bands(300, 120)->pngData());
    writeFile(photosFolder() / "b-tall.jpg", jpegOf(*bands(90, 150)));
    auto truncated = jpegOf(*bands(90, 150));
    truncated.resize(truncated.size() / 3);
    writeFile(photosFolder() / "c-truncated.jpeg", truncated);
    writeFile(photosFolder() / "d-huge.png", pngHeaderClaiming(9000, 10));
    writeFile(photosFolder() / "e-text.png", {'h', 'e', 'l', 'l', 'o'});
    writeFile(photosFolder() / "f-notes.txt", {'x'});

    ImagePickerController picker;
    ASSERT_EQ(picker.photos().size(), 5u) << "offered until they turn out not to decode";
    waitForThumbnails(picker);
    ASSERT_EQ(picker.photos().size(), 2u) << log_;
    EXPECT_EQ(picker.photos()[0].path.filename(), "a-wide.png");
    // The thumbnails are the centred squares at thumbnail size: the tall one's three bands, whole.
    const auto& tall = picker.photos()[1].thumbnail;
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->pixelWidth(), 75);
    EXPECT_EQ(tall->pixelHeight(), 75);
    EXPECT_TRUE(near(tall->pixel(8, 37), Rgba{255, 0, 0, 255}, 12));
    EXPECT_TRUE(near(tall->pixel(37, 37), Rgba{0, 255, 0, 255}, 12));
    EXPECT_TRUE(near(tall->pixel(66, 37), Rgba{0, 0, 255, 255}, 12));
    for (const char* skipped :
         {"c-truncated.jpeg", "d-huge.png is left out: a picture of 9000 × 10", "e-text.png"})
        EXPECT_NE(log_.find(skipped), std::string::npos) << skipped << "\n" << log_;

    PickerRecorder recorder;
    picker.setDelegate(&recorder);
    choose(picker, 0);
    ASSERT_TRUE(recorder.media.originalImage);
    EXPECT_EQ(recorder.media.originalImage->pixelWidth(), 300) << "the photo chosen, whole";
    EXPECT_FALSE(recorder.media.editedImage);
    picker.setAllowsEditing(true);
    choose(picker, 0);
    choose(picker, 7);
    picker.cancel();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"photo", "photo", "photos cancelled"}));
    // The centred square of the wide picture is the whole green band and equal parts of red and blue.
    const auto& edited = recorder.media.editedImage;
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->pixelWidth(), 120);
    EXPECT_EQ(edited->pixelHeight(), 120);
    EXPECT_EQ(edited->pixel(5, 60), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(edited->pixel(60, 60), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(edited->pixel(114, 60), (Rgba{0, 0, 255, 255}));

    Bitmap bitmap = draw(*picker.view(), "photo-picker");
    EXPECT_EQ(bitmap.pixel(4 + 37, 44 + 4 + 37), (Rgba{0, 255, 0, 255})) << "the first thumbnail's centre";
}

// Thirty photos of a camera's size: the picker and its first frame come before any photo is decoded
// (a grey square each), then each thumbnail at thumbnail size, decoded off the main thread. A picker
// that goes before its thumbnails have come drops them.
TEST_F(PickersTest, CameraPhotosShowAtOnceAndComeAsThumbnails) {
    const auto photo = uitest::cameraPhotoJpeg();
    ASSERT_GT(photo.size(), 2u << 20) << "as large as a camera's";
    writeFile(photosFolder() / "IMG_0000.JPG", photo);
    for (int i = 1; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        fs::copy_file(photosFolder() / "IMG_0000.JPG", photosFolder() / name);
    }
    {
        ImagePickerController gone;  // its thumbnails are still to come when it goes
    }
    ImagePickerController picker;
    auto view = picker.view();
    const Bitmap first = draw(*view, "photo-picker-camera-first");
    ASSERT_EQ(picker.photos().size(), 30u);
    for (const Photo& p : picker.photos()) EXPECT_FALSE(p.thumbnail) << "none decoded for the first frame";
    EXPECT_TRUE(near(first.pixel(4 + 37, 44 + 4 + 37), Rgba{217, 217, 217, 255})) << "a grey square";

    waitForThumbnails(picker);
    ASSERT_EQ(picker.photos().size(), 30u) << log_;
    for (const Photo& p : picker.photos()) {
        ASSERT_TRUE(p.thumbnail);
        EXPECT_EQ(p.thumbnail->pixelWidth(), 75);
        EXPECT_EQ(p.thumbnail->pixelHeight(), 75);
    }
    const Bitmap shown = draw(*view, "photo-picker-camera");
    // The centred square of a 4:3 photo holds the middle band whole and a sixth of each other.
    EXPECT_TRUE(near(shown.pixel(4 + 4, 44 + 4 + 37), Rgba{231, 24, 24, 255}, 24))
        << uitest::show(shown.pixel(8, 85));
    EXPECT_TRUE(near(shown.pixel(4 + 37, 44 + 4 + 37), Rgba{24, 231, 24, 255}, 24));
    EXPECT_TRUE(near(shown.pixel(4 + 70, 44 + 4 + 37), Rgba{24, 24, 231, 255}, 24));
}

// Escape is a picker's Cancel, with and without anything to offer.
TEST_F(PickersTest, EscapeCancelsEitherPicker) {
    writeFile(photosFolder() / "a.png", bands(60, 60)->pngData());
    PickerRecorder recorder;
    ImagePickerController photos;
    photos.setDelegate(&recorder);
    PeoplePickerNavigationController people(std::make_shared<VCardContactsProvider>(home_.path() / "none"));
    people.setPeoplePickerDelegate(&recorder);
    for (const auto& view : {photos.view(), people.view()}) {
        ASSERT_TRUE(view->escapeAction());
        view->escapeAction()();
    }
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"photos cancelled", "people cancelled"}));
    waitForThumbnails(photos);
}

// No photo, or none that decodes: the picker names the folder they are taken from, not a blank page.
TEST_F(PickersTest, WithoutPhotosThePickerSaysWhereTheyComeFrom) {
    writeFile(photosFolder() / "notes.txt", {'x'});
    ImagePickerController picker;
    ASSERT_TRUE(picker.photos().empty());
    auto view = picker.view();
    draw(*view, "photo-picker-empty");
    const std::string dump = dumpTree(*view->layer(), 0);
    for (const std::string& text : {std::string("No Photos"), photosFolder().string()})
        EXPECT_NE(dump.find("text \"" + text + "\""), std::string::npos) << text << "\n" << dump;
}

TEST_F(PickersTest, PeopleComeFromVCardsWithTheirPictures) {
    const auto png = bands(60, 60)->pngData();
    const auto jpeg = jpegOf(*bands(60, 60));
    std::string card3 =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Martin;Anne\r\nFN:Anne Martin\r\nPHOTO;ENCODING=b;TYPE=PNG:" +
        platform::base64Encode(png) + "\r\nEND:VCARD\r\n";
    // vCard 4 with the picture folded over several lines, and a card without a picture.
    std::string encoded = platform::base64Encode(jpeg);
    std::string folded;
    for (size_t i = 0; i < encoded.size(); i += 60) folded += (i ? "\r\n " : "") + encoded.substr(i, 60);
    std::string card4 = "BEGIN:VCARD\nVERSION:4.0\nFN:Bruno Keller\nPHOTO:data:image/jpeg;base64," + folded +
                        "\nEND:VCARD\nBEGIN:VCARD\nVERSION:4.0\nFN:Chloé Roux\nEND:VCARD\n";
    writeFile(home_.path() / "contacts" / "anne.vcf", std::vector<uint8_t>(card3.begin(), card3.end()));
    writeFile(home_.path() / "contacts" / "others.vcf", std::vector<uint8_t>(card4.begin(), card4.end()));

    PeoplePickerNavigationController picker(
        std::make_shared<VCardContactsProvider>(home_.path() / "contacts"));
    ASSERT_EQ(picker.people().size(), 3u);
    EXPECT_EQ(picker.people()[0].imageData, png);
    EXPECT_EQ(picker.people()[1].imageData, jpeg);
    EXPECT_EQ(picker.people()[2].name, "Chloé Roux");
    EXPECT_FALSE(personHasImageData(picker.people()[2]));

    PickerRecorder recorder;
    picker.setPeoplePickerDelegate(&recorder);
    picker.setBarStyleBlack(true);
    picker.selectPerson(1);
    picker.cancel();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"person Bruno Keller", "people cancelled"}));
    EXPECT_EQ(recorder.chosenData, jpeg);

    auto view = picker.view();
    while (picker.isLoading()) platform::RunLoop::main().runOnce();  // the pictures come off the main thread
    Bitmap bitmap = draw(*view, "people-picker");
    const std::string dump = dumpTree(*view->layer(), 0);
    for (const char* name : {"Anne Martin", "Bruno Keller", "Chloé Roux"})
        EXPECT_NE(dump.find(name), std::string::npos) << name;
    EXPECT_TRUE(near(bitmap.pixel(10, 44 + 26), Rgba{255, 0, 0, 255}, 12)) << "Anne's picture";
}

// A provider of people in a given order, as files might give them.
class Listed : public ContactsProvider {
public:
    Listed(std::vector<std::string> names, fs::path folder)
        : names_(std::move(names)), folder_(std::move(folder)) {}
    std::vector<Person> people() const override {
        std::vector<Person> people;
        for (const auto& name : names_) people.push_back({name, {}});
        return people;
    }
    fs::path folder() const override { return folder_; }

private:
    std::vector<std::string> names_;
    fs::path folder_;
};

// People come in the order of their names, whatever order their files give them in: case and accents
// do not put a name apart, and the interface's language decides where its letters go.
TEST_F(PickersTest, PeopleAreOrderedByNameInTheInterfacesLanguage) {
    const std::vector<std::string> files = {"Person 10", "person 02", "Zoé", "Émile",
                                            "Örjan",     "Eve",       "Ada", "Oscar"};
    struct Case {
        const char* language;
        std::vector<std::string> order;
    } cases[] = {
        {"en", {"Ada", "Émile", "Eve", "Örjan", "Oscar", "person 02", "Person 10", "Zoé"}},
        {"fr", {"Ada", "Émile", "Eve", "Örjan", "Oscar", "person 02", "Person 10", "Zoé"}},
        // Swedish puts Ö after Z.
        {"sv", {"Ada", "Émile", "Eve", "Oscar", "person 02", "Person 10", "Zoé", "Örjan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        platform::setPreferredLanguages({c.language});
        PeoplePickerNavigationController picker(std::make_shared<Listed>(files, fs::path()));
        std::vector<std::string> names;
        for (const Person& person : picker.people()) names.push_back(person.name);
        EXPECT_EQ(names, c.order);
        PickerRecorder recorder;
        picker.setPeoplePickerDelegate(&recorder);
        picker.selectPerson(0);
        EXPECT_EQ(recorder.events, std::vector<std::string>{"person Ada"})
            << "the row shown is the one picked";
    }
    platform::setPreferredLanguages({});
}

// No one to offer: the picker says so in the interface's language and names the folder people come
// from, rather than showing a blank page.
TEST_F(PickersTest, WithoutPeopleThePickerSaysWhereTheyComeFrom) {
    struct Case {
        const char* language;
        const char* title;
        const char* explanation;
    } cases[] = {
        {"en", "No Contacts", "People are taken from the vCard files (.vcf) of this folder:"},
        {"fr", "Aucun contact", "Les contacts viennent des fichiers vCard (.vcf) de ce dossier :"},
    };
    const fs::path folder = home_.path() / "a folder with a rather long name for the people" / "Contacts";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        platform::setPreferredLanguages({c.language});
        PeoplePickerNavigationController picker(std::make_shared<VCardContactsProvider>(folder));
        ASSERT_TRUE(picker.people().empty());
        auto view = picker.view();
        draw(*view, std::string("people-picker-empty-") + c.language);
        const std::string dump = dumpTree(*view->layer(), 0);
        for (const std::string& text : {std::string(c.title), std::string(c.explanation), folder.string()})
            EXPECT_NE(dump.find("text \"" + text + "\""), std::string::npos) << text << "\n" << dump;
    }
    platform::setPreferredLanguages({});
}

// The photo chosen is decoded off the main thread: the picker answers at once and shows that it works,
// a spinner over the photos. Taps made meanwhile (on another photo, on the spinner, on where the screen
// beneath shows once the picker is gone) go nowhere; the photo tapped first is the one that comes. A
// Cancel meanwhile drops it.
TEST_F(PickersTest, TheChosenPhotoIsDecodedOffTheMainThreadAndTapsMeanwhileGoNowhere) {
    writeFile(photosFolder() / "a.jpg", uitest::cameraPhotoJpeg(1200, 900));
    writeFile(photosFolder() / "b.png", bands(60, 60)->pngData());
    ScreenBeneath screen;
    auto& root = screen.root;
    TouchSynthesizer& finger = screen.finger;

    struct Closing : PickerRecorder {
        void didFinishPickingMedia(ImagePickerController& picker, const ImagePickerMediaInfo& info) override {
            PickerRecorder::didFinishPickingMedia(picker, info);
            picker.view()->removeFromSuperview();  // as the settings close the picker
        }
    } recorder;
    ImagePickerController picker;
    picker.setDelegate(&recorder);
    picker.setAllowsEditing(true);
    picker.setPhotoSideNeeded(100);
    root->addSubview(picker.view());
    waitForThumbnails(picker);
    const Point first{4 + 37, 44 + 4 + 37}, second{4 + 75 + 4 + 37, 44 + 4 + 37};

    // Fingers down and up without the main loop running between: the decoding cannot come meanwhile.
    finger.down(1, first);
    finger.up(1, first);
    ASSERT_TRUE(picker.isChoosing()) << "the photo is decoded off the main thread";
    Transaction::flush();
    View* spinner = findIdentified(*picker.view(), "picker.working");
    ASSERT_NE(spinner, nullptr) << "the picker shows that it works";
    draw(*picker.view(), "photo-picker-working");
    for (const Point at : {second, first, Point{160, 300}}) {
        finger.down(1, at);
        finger.up(1, at);
    }
    picker.choosePhoto(1);
    while (picker.isChoosing()) platform::RunLoop::main().runOnce();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"photo"});
    EXPECT_EQ(screen.taps, 0) << "no tap made while the picker worked reached the screen beneath";
    ASSERT_TRUE(recorder.media.originalImage);
    EXPECT_EQ(recorder.media.originalImage->pixelWidth(), 150)
        << "an eighth of the camera's photo, still over 100 high";
    ASSERT_TRUE(recorder.media.editedImage);
    EXPECT_EQ(recorder.media.editedImage->pixelWidth(), 113);

    // A Cancel while the photo is decoded drops it; the picker answers again at once.
    root->addSubview(picker.view());
    picker.choosePhoto(1);
    ASSERT_TRUE(picker.isChoosing());
    picker.view()->escapeAction()();
    EXPECT_FALSE(picker.isChoosing());
    EXPECT_EQ(findIdentified(*picker.view(), "picker.working"), nullptr) << "the spinner goes";
    // Photos are decoded one after another: the photo chosen next comes after the one cancelled would.
    choose(picker, 0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"photo", "photos cancelled", "photo"}));
    EXPECT_EQ(recorder.media.originalImage->pixelWidth(), 150) << "the photo chosen after the Cancel";
}

// A photo stored on its side (a phone held upright writes its picture sideways with an EXIF
// orientation): its thumbnail and the photo chosen stand upright, and so does the square kept of it.
TEST_F(PickersTest, APhotoStoredOnItsSideShowsUpright) {
    const DeviceProfileScope device(uitest::phone(2));
    for (int o : {6, 8, 3})
        writeFile(photosFolder() / ("photo-" + std::to_string(o) + ".jpg"),
                  phototest::sidewaysJpeg(o, 240, 320));
    ImagePickerController picker;
    PickerRecorder recorder;
    picker.setDelegate(&recorder);
    picker.setAllowsEditing(true);
    auto view = picker.view();
    waitForThumbnails(picker);
    ASSERT_EQ(picker.photos().size(), 3u) << log_;
    draw(*view, "photo-picker-upright");
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(picker.photos()[i].path.filename().string());
        const auto& thumbnail = picker.photos()[i].thumbnail;
        ASSERT_TRUE(thumbnail);
        // The middle square of a portrait: red above, blue below on the left; green above on the right.
        EXPECT_TRUE(near(thumbnail->pixel(20, 20), Rgba{255, 0, 0, 255}, 40))
            << uitest::show(thumbnail->pixel(20, 20));
        EXPECT_TRUE(near(thumbnail->pixel(130, 20), Rgba{0, 255, 0, 255}, 40));
        EXPECT_TRUE(near(thumbnail->pixel(20, 130), Rgba{0, 0, 255, 255}, 40));
        choose(picker, i);
        ASSERT_TRUE(recorder.media.originalImage);
        EXPECT_EQ(recorder.media.originalImage->pixelWidth(), 240);
        EXPECT_EQ(recorder.media.originalImage->pixelHeight(), 320);
        EXPECT_TRUE(near(recorder.media.editedImage->pixel(10, 10), Rgba{255, 0, 0, 255}, 40));
    }
}

// A card of a person with a picture (vCard 4, the picture inline).
std::string cardOf(const std::string& name, const std::vector<uint8_t>& picture) {
    return "BEGIN:VCARD\nVERSION:4.0\nFN:" + name + "\nPHOTO:data:image/jpeg;base64," +
           platform::base64Encode(picture) + "\nEND:VCARD\n";
}

// The people's pictures and the one chosen are decoded off the main thread: the picker's first frame
// comes before any row's picture, which then fill in at the row's size; a camera's photo chosen comes
// to the delegate no larger than the side asked for, the picker covered meanwhile by a spinner that
// takes the taps made (on another person, on the spinner, on where the screen beneath shows once the
// picker is gone). A picture that does not decode is said in one line and the picker stays for another
// choice, which takes the line away; a Cancel meanwhile drops the picture, and so does a picker that goes.
TEST_F(PickersTest, ThePersonsPictureIsDecodedOffTheMainThreadAndTapsMeanwhileGoNowhere) {
    auto cut = jpegOf(*bands(90, 150));
    cut.resize(cut.size() / 3);
    const std::string cards = cardOf("Anne Camera", uitest::cameraPhotoJpeg()) +
                              cardOf("Bruno Bands", bands(60, 60)->pngData()) + cardOf("Chloé Cut", cut);
    writeFile(home_.path() / "contacts" / "people.vcf", std::vector<uint8_t>(cards.begin(), cards.end()));
    ScreenBeneath screen;
    auto& root = screen.root;
    TouchSynthesizer& finger = screen.finger;
    struct Closing : PickerRecorder {
        bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController& picker,
                                                const Person& person) override {
            PickerRecorder::shouldContinueAfterSelectingPerson(picker, person);
            picker.view()->removeFromSuperview();  // as the settings close the picker
            return false;
        }
    } recorder;

    const auto people = std::make_shared<VCardContactsProvider>(home_.path() / "contacts");
    {
        // Pickers that go with their pictures, and a choice, still to come: what comes later is dropped.
        PeoplePickerNavigationController gone(people);
        PeoplePickerNavigationController goneChoosing(people);
        goneChoosing.setPeoplePickerDelegate(&recorder);
        goneChoosing.setPictureSideNeeded(100);
        goneChoosing.selectPerson(0);
        ASSERT_TRUE(goneChoosing.isChoosing());
    }
    PeoplePickerNavigationController picker(people);
    picker.setPeoplePickerDelegate(&recorder);
    picker.setPictureSideNeeded(100);
    root->addSubview(picker.view());
    draw(*picker.view(), "people-picker-first");
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(picker.rowPicture(i)) << "none decoded for the first frame";
    while (picker.isLoading()) platform::RunLoop::main().runOnce();
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(picker.rowPicture(i)) << i;
        EXPECT_EQ(picker.rowPicture(i)->pixelWidth(), 44) << "at the row's size";
    }
    EXPECT_FALSE(picker.rowPicture(2)) << "a picture that does not decode leaves the row without";
    const Point anne{160, 44 + 26}, bruno{160, 44 + 52 + 26}, chloe{160, 44 + 104 + 26};

    // Fingers down and up without the main loop running between: the decoding cannot come meanwhile.
    finger.down(1, anne);
    finger.up(1, anne);
    ASSERT_TRUE(picker.isChoosing()) << "the picture is decoded off the main thread";
    ASSERT_NE(findIdentified(*picker.view(), "picker.working"), nullptr) << "the picker shows that it works";
    draw(*picker.view(), "people-picker-working");
    for (const Point at : {bruno, Point{160, 240}, Point{160, 400}}) {
        finger.down(1, at);
        finger.up(1, at);
    }
    picker.selectPerson(1);
    while (picker.isChoosing()) platform::RunLoop::main().runOnce();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"person Anne Camera"});
    EXPECT_EQ(screen.taps, 0) << "no tap made while the picker worked reached the screen beneath";
    ASSERT_TRUE(recorder.chosenPicture);
    EXPECT_EQ(recorder.chosenPicture->pixelWidth(), 100) << "no larger than asked";
    EXPECT_EQ(recorder.chosenPicture->pixelHeight(), 75);
    EXPECT_TRUE(near(recorder.chosenPicture->pixel(50, 37), Rgba{24, 231, 24, 255}, 30))
        << uitest::show(recorder.chosenPicture->pixel(50, 37));

    // A picture that does not decode: said in one line; the picker stays, and the next choice comes.
    root->addSubview(picker.view());
    finger.down(1, chloe);
    finger.up(1, chloe);
    while (picker.isChoosing()) platform::RunLoop::main().runOnce();
    EXPECT_EQ(recorder.events.size(), 1u) << "nothing chosen";
    auto* notice = dynamic_cast<Label*>(findIdentified(*picker.view(), "picker.notice"));
    ASSERT_NE(notice, nullptr) << log_;
    EXPECT_EQ(notice->text(), "This picture is damaged or too large to use.");
    EXPECT_NE(log_.find("a damaged JPEG file"), std::string::npos) << log_;
    draw(*picker.view(), "people-picker-notice");
    finger.down(1, bruno);
    finger.up(1, bruno);
    EXPECT_EQ(findIdentified(*picker.view(), "picker.notice"), nullptr) << "a new choice takes the line away";
    while (picker.isChoosing()) platform::RunLoop::main().runOnce();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"person Anne Camera", "person Bruno Bands"}));
    ASSERT_TRUE(recorder.chosenPicture);
    EXPECT_EQ(recorder.chosenPicture->pixelWidth(), 60) << "a smaller picture comes whole";

    // A Cancel while the picture is decoded drops it.
    root->addSubview(picker.view());
    picker.selectPerson(0);
    ASSERT_TRUE(picker.isChoosing());
    picker.view()->escapeAction()();
    EXPECT_FALSE(picker.isChoosing());
    EXPECT_EQ(findIdentified(*picker.view(), "picker.working"), nullptr) << "the spinner goes";
    // Pictures are decoded one after another: the one chosen next comes after the one cancelled would.
    picker.selectPerson(1);
    while (picker.isChoosing()) platform::RunLoop::main().runOnce();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"person Anne Camera", "person Bruno Bands",
                                                         "people cancelled", "person Bruno Bands"}));
    EXPECT_EQ(recorder.chosenPicture->pixelWidth(), 60) << "the picture chosen after the Cancel";
}

// A photo that cannot be chosen after all (its file replaced since its thumbnail came) is said in one
// line at the bottom of the picker, which stays; the log says which file and why.
TEST_F(PickersTest, APhotoThatCannotBeChosenIsSaidInOneLine) {
    writeFile(photosFolder() / "a.png", bands(60, 60)->pngData());
    ImagePickerController picker;
    PickerRecorder recorder;
    picker.setDelegate(&recorder);
    auto view = picker.view();
    waitForThumbnails(picker);
    writeFile(photosFolder() / "a.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    choose(picker, 0);
    EXPECT_TRUE(recorder.events.empty());
    auto* notice = dynamic_cast<Label*>(findIdentified(*view, "picker.notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "This picture is damaged or too large to use.");
    EXPECT_NE(log_.find("photos: a.png cannot be chosen: neither a PNG nor a JPEG file"), std::string::npos)
        << log_;
    draw(*view, "photo-picker-notice");
}

}  // namespace
