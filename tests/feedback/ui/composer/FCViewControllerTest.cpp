// The composer over the tracker stand-in: summaries cut at 80 characters, blank messages sent only
// with an attachment, attachments newest first and re-tagged when one goes, a tall picture brought
// to the screen's height (a camera's photo decoded no larger than that), the picture button closing
// its own pop-over, an empty composer after Send, the voice note's progress, its 10-second limit and
// its removal, no voice without a microphone, and a whole issue with a picture and a voice note
// reaching the tracker.
#include "ComposerTesting.h"
#include "feedback/AacTesting.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "support/FileContents.h"
#include "support/tracker/TrackerStub.h"
#include "support/ui/CameraPhoto.h"
#include "ui/services/MailComposeViewController.h"
#include "ui/services/Outbox.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

using namespace composertest;
using namespace std::chrono_literals;

namespace {

class FCViewControllerTest : public ComposerTest {
protected:
    explicit FCViewControllerTest(DeviceProfile device = uitest::phone()) : ComposerTest(std::move(device)) {}

    // What the toolbar shows: each item's tag and, for an attachment, its name.
    static std::vector<std::string> toolbarOf(FCViewController& composer) {
        std::vector<std::string> shown;
        const auto& items = composer.toolbar().items();
        for (size_t i = 0; i < items.size(); ++i) {
            std::string entry = std::to_string(items[i]->tag());
            if (i < composer.attachments().size()) entry += ":" + composer.attachments()[i].name();
            if (items[i] == composer.screenshotButton()) entry += ":picture";
            if (items[i] == composer.voiceButton()) entry += ":voice";
            shown.push_back(entry);
        }
        return shown;
    }
    static Button& buttonAt(FCViewController& composer, size_t index) {
        return static_cast<Button&>(*composer.toolbar().items().at(index)->customView());
    }
    // A composer of that purpose (replying to issue, if given) presented over the root screen.
    std::shared_ptr<FCViewController> show(const std::string& purpose, std::optional<FCIssue> issue = {}) {
        auto composer = std::make_shared<FCViewController>();
        composer->setDraftPurpose(purpose);
        composer->setReplyToIssue(std::move(issue));
        main_->presentModalViewController(NavigationController::create(composer), false);
        settle();
        return composer;
    }
    void close(std::shared_ptr<FCViewController>& composer) {
        main_->dismissModalViewController(false);
        settle();
        composer.reset();
    }
    // A file of the facade's data folder as a released version wrote its drafts there.
    static void writeDataFile(const std::string& name, const std::string& bytes) {
        const fs::path path = FC::instance().dataDirPath() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The drafts of that form left in the data folder ("draft…", "reply-…"), relative to it, sorted.
    static std::vector<std::string> earlierDraftFiles() {
        const fs::path data = FC::instance().dataDirPath();
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(data)) {
            const std::string name = entry.path().lexically_relative(data).string();
            if (name.starts_with("draft") || name.starts_with("reply-")) left.push_back(name);
        }
        std::sort(left.begin(), left.end());
        return left;
    }
    static std::string pngOf(const Color& color) {
        const std::vector<uint8_t> png = plain(4, 4, color)->pngData();
        return std::string(png.begin(), png.end());
    }
    // Picks the photo of that index in a fresh picker.
    static void pickPhoto(FCViewController& composer, size_t index) {
        composer.addScreenshot();
        ASSERT_TRUE(composer.imagePicker());
        composer.imagePicker()->choosePhoto(index);
        // The photo is decoded off the main thread; its end wakes the loop.
        while (composer.imagePicker() && composer.imagePicker()->isChoosing())
            platform::RunLoop::main().runOnce();
    }
};

TEST_F(FCViewControllerTest, TheFacadesScreensAnswerOnlyOnceTheFactoryIsInstalled) {
    FC::resetForTesting();
    EXPECT_FALSE(FC::instance().feedbackViewController());
    EXPECT_FALSE(FC::instance().viewController());
    FCScreenFactory::install();
    const auto composer = FC::instance().feedbackViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<NavigationController>(composer));
    EXPECT_EQ(FC::instance().feedbackViewController(), composer) << "made once and kept";
    EXPECT_EQ(FC::instance().viewController(), composer) << "an empty inbox: the composer";
}

TEST_F(FCViewControllerTest, SummaryIsTheFirstEightyCharactersAndThreeDots) {
    const std::string eighty(80, 'a');
    const struct {
        std::string description, summary;
    } cases[] = {
        {eighty, eighty},
        {eighty + "b", eighty + "..."},
        {"", ""},
        // 79 characters and a character of two UTF-16 units: the pair is not split.
        {std::string(79, 'a') + "\U0001F600" + "z", std::string(79, 'a') + "..."},
        {std::string(78, 'a') + "\U0001F600" + "z", std::string(78, 'a') + "\U0001F600..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FCViewController::summaryFor(c.description), c.summary) << c.description;
}

TEST_F(FCViewControllerTest, BlankTextIsSentWithAnAttachmentAndNothingIsSentWithout) {
    testsupport::TrackerStub tracker(server_, "QAX", "key&=1", "/tracker");
    addPhoto("a.png", *plain(40, 30, Color::rgba(0, 0, 1)));
    FCViewController& composer = open();
    composer.descriptionField().insertText(" \n\t ");
    composer.sendFeedback();
    settle();
    EXPECT_TRUE(composerShown()) << "nothing to send: the composer stays";
    EXPECT_TRUE(queue().getQueueList().empty());

    pickPhoto(composer, 0);
    settle();
    composer.sendFeedback();
    EXPECT_FALSE(composerShown());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker.issues().size() == 1; }));
    const auto issue = tracker.issues().at(0);
    EXPECT_EQ(issue.summary, " \n\t ");
    EXPECT_EQ(issue.description, " \n\t ");
    ASSERT_EQ(issue.parts.size(), 3u);
    EXPECT_EQ(issue.parts.at(1).contentType, "image/png");
    EXPECT_EQ(issue.parts.at(2).contentType, "application/json");
    EXPECT_EQ(tracker.problems(), std::vector<std::string>{});
}

TEST_F(FCViewControllerTest, AttachmentsComeNewestFirstAndAreReTaggedWhenOneGoes) {
    FCViewController& composer = open();
    ASSERT_TRUE(composer.screenshotButton());
    ASSERT_TRUE(composer.voiceButton()) << "a capture fixture stands for the microphone";
    EXPECT_EQ(toolbarOf(composer), (std::vector<std::string>{"0", "0:picture", "0:voice"}));
    composer.addImageAttachmentItem(*plain(40, 40, Color::rgba(1, 0, 0)));
    composer.addAttachmentItem(
        {"recording", {1, 2, 3}, FCAttachmentItem::kVoiceNote, "audio/aac", "recording-%d.aac"},
        Image::named("icon_record_2"), [](Button&) {});
    composer.addImageAttachmentItem(*plain(40, 40, Color::rgba(0, 1, 0)));
    EXPECT_EQ(toolbarOf(composer), (std::vector<std::string>{"0:screenshot", "1:recording", "2:screenshot",
                                                             "3", "4:picture", "5:voice"}));
    EXPECT_EQ(pictureOf(composer.attachments()[0])->pixel(5, 5), (Rgba{0, 255, 0, 255}))
        << "the newest first";

    composer.removeAttachmentItemAtIndex(1);
    EXPECT_EQ(toolbarOf(composer),
              (std::vector<std::string>{"0:screenshot", "1:screenshot", "2", "3:picture", "4:voice"}));
    EXPECT_EQ(pictureOf(composer.attachments()[1])->pixel(5, 5), (Rgba{255, 0, 0, 255}));
    // A thumbnail 30 points square on each attachment's button.
    const auto thumbnail = buttonAt(composer, 1).imageForState(kControlStateNormal);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), (Size{30, 30}));
}

TEST_F(FCViewControllerTest, ATallPictureIsBroughtToTheScreenHeightAndASmallOneKeepsItsSize) {
    addPhoto("a-tall.png", *plain(200, 1000, Color::rgba(0, 0.5f, 0)));
    addPhoto("b-small.png", *plain(120, 90, Color::rgba(0.5f, 0, 0)));
    FCViewController& composer = open();
    pickPhoto(composer, 0);
    settle();
    EXPECT_FALSE(composer.imagePicker()) << "the picker closes";
    pickPhoto(composer, 1);
    settle();
    ASSERT_EQ(composer.attachments().size(), 2u);
    const auto small = pictureOf(composer.attachments()[0]);
    const auto tall = pictureOf(composer.attachments()[1]);
    EXPECT_EQ(small->pixelWidth(), 120);
    EXPECT_EQ(small->pixelHeight(), 90);
    EXPECT_EQ(tall->pixelHeight(), 480) << "the screen's height";
    EXPECT_EQ(tall->pixelWidth(), 96);
    EXPECT_TRUE(uitest::near(tall->pixel(48, 240), {0, 128, 0, 255}));
}

// A camera's photo (4000 × 3000) is decoded no larger than it is sent, the screen's height, not whole,
// and comes upright in its bands.
TEST_F(FCViewControllerTest, ACamerasPhotoIsDecodedAtTheSizeItIsSent) {
    fs::create_directories(photosFolder());
    const auto photo = uitest::cameraPhotoJpeg();
    std::ofstream(photosFolder() / "camera.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(photo.data()), static_cast<std::streamsize>(photo.size()));
    FCViewController& composer = open();
    composer.addScreenshot();
    ASSERT_TRUE(composer.imagePicker());
    EXPECT_EQ(composer.imagePicker()->photoSideNeeded(), 480) << "the screen's height";
    composer.imagePicker()->choosePhoto(0);
    while (composer.imagePicker() && composer.imagePicker()->isChoosing())
        platform::RunLoop::main().runOnce();
    settle();
    ASSERT_EQ(composer.attachments().size(), 1u);
    const auto sent = pictureOf(composer.attachments()[0]);
    EXPECT_EQ(sent->pixelWidth(), 640);
    EXPECT_EQ(sent->pixelHeight(), 480);
    for (const auto& [x, colour] :
         {std::pair{100, Rgba{231, 24, 24, 255}}, std::pair{320, Rgba{24, 231, 24, 255}},
          std::pair{540, Rgba{24, 24, 231, 255}}})
        EXPECT_TRUE(uitest::near(sent->pixel(x, 240), colour, 30))
            << x << ": " << uitest::show(sent->pixel(x, 240));
}

TEST_F(FCViewControllerTest, AfterSendTheComposerIsEmptyForTheNextMessage) {
    FCViewController& composer = open();
    const auto systemItems = composer.toolbar().items();
    composer.descriptionField().insertText("It works");
    composer.addImageAttachmentItem(*plain(40, 40, Color::rgba(1, 0, 0)));
    composer.sendFeedback();
    settle();
    EXPECT_FALSE(composerShown());
    EXPECT_EQ(composer.descriptionField().text(), "");
    EXPECT_TRUE(composer.attachments().empty());
    EXPECT_EQ(composer.toolbar().items(), systemItems);
    ASSERT_EQ(queue().getQueueList().size(), 1u);

    // The facade keeps the same composer for the next message.
    EXPECT_EQ(&open(), &composer);
}

// A message the queue cannot keep (its folder gone, a plain file in its place) is not thanked for: the
// composer stays with the text and the picture, and says the message was not stored.
TEST_F(FCViewControllerTest, AMessageTheQueueCannotKeepStaysInTheComposer) {
    FCViewController& composer = open();
    composer.descriptionField().insertText("Kept words");
    composer.addImageAttachmentItem(*plain(40, 40, Color::rgba(1, 0, 0)));
    const fs::path folder = FC::instance().dataDirPath();
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    composer.sendFeedback();
    settle();
    EXPECT_TRUE(composerShown());
    EXPECT_EQ(composer.descriptionField().text(), "Kept words");
    EXPECT_EQ(composer.attachments().size(), 1u);
    ASSERT_FALSE(alerts_.empty());
    EXPECT_EQ(alerts_.back()->title(), "Sending Failed");
    EXPECT_NE(alerts_.back()->message().find("could not be stored"), std::string::npos);
    fs::remove(folder);
}

TEST_F(FCViewControllerTest, AVoiceNoteShowsItsProgressStopsAtTenSecondsAndCanBeRemoved) {
    FCViewController& composer = open();
    composer.addVoice();
    EXPECT_FALSE(composer.countdownView().isHidden());
    auto& voice = static_cast<Button&>(*composer.voiceButton()->customView());
    EXPECT_TRUE(voice.imageView().isAnimating());
    settle(5);
    EXPECT_NEAR(composer.progressView().progress(), 0.5f, 0.011f) << "duration / 10";
    settle(5.5);
    EXPECT_TRUE(composer.countdownView().isHidden()) << "over by itself at 10 s";
    EXPECT_FALSE(voice.imageView().isAnimating());
    EXPECT_EQ(composer.progressView().progress(), 0);
    ASSERT_EQ(composer.attachments().size(), 1u);
    EXPECT_EQ(composer.attachments()[0].name(), "recording");
    EXPECT_EQ(composer.attachments()[0].contentType(), "audio/aac");

    // A second note, stopped by the button at once, holds no sound: nothing is attached.
    composer.addVoice();
    composer.addVoice();
    settle();
    EXPECT_EQ(composer.attachments().size(), 1u);

    // Tapping the note asks first; "No" keeps it, "Yes" removes it.
    for (const int button : {0, 1}) {
        buttonAt(composer, 0).sendActionsForControlEvents(kControlEventTouchUpInside);
        ASSERT_FALSE(alerts_.empty());
        EXPECT_EQ(alerts_.back()->title(), "Remove Recording");
        alerts_.back()->dismissWithClickedButtonIndex(button);
        settle();
    }
    EXPECT_TRUE(composer.attachments().empty());
}

TEST_F(FCViewControllerTest, WithoutAMicrophoneThereIsNoVoiceButtonAndRecordingIsRefused) {
    unsetenv(platform::audio::kAudioInputWavSetting);
    platform::audio::setDeviceOpeningFailsForTesting(true);
    platform::audio::AudioSession::shared().setInputAvailableForTesting(false);
    FCRecorder::resetForTesting();
    EXPECT_FALSE(FC::instance().isVoiceEnabled());
    FCViewController& composer = open();
    EXPECT_FALSE(composer.voiceButton());
    composer.addVoice();
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0]->message(), "This device cannot record voice notes.");
    alerts_[0]->dismissWithClickedButtonIndex(0);
    EXPECT_TRUE(composer.attachments().empty());
}

TEST_F(FCViewControllerTest, AnIssueWithAPictureAndATwoSecondVoiceNoteReachesTheTracker) {
    testsupport::TrackerStub tracker(server_, "QAX", "key&=1", "/tracker");
    addPhoto("a.png", *plain(64, 48, Color::rgba(0.9f, 0.6f, 0.1f)));
    FCViewController& composer = open();
    composer.descriptionField().insertText("hello");
    pickPhoto(composer, 0);
    composer.addVoice();
    settle(2);
    composer.addVoice();  // stops
    settle();
    ASSERT_EQ(composer.attachments().size(), 2u);
    composer.sendFeedback();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker.issues().size() == 1; }));
    const auto issue = tracker.issues().at(0);
    EXPECT_EQ(issue.summary, "hello");
    ASSERT_EQ(issue.parts.size(), 4u);
    EXPECT_EQ(issue.parts.at(1).contentType, "audio/aac") << "the newest attachment first";
    EXPECT_EQ(issue.parts.at(2).contentType, "image/png");
    const fs::path received = home_.path() / "received.aac";
    std::ofstream(received, std::ios::binary) << issue.parts.at(1).body;
    EXPECT_NEAR(fctesting::aacSeconds(received), 2.0, 0.1);
    const auto picture = Image::fromPNGData(
        std::vector<uint8_t>(issue.parts.at(2).body.begin(), issue.parts.at(2).body.end()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 64);
    EXPECT_EQ(tracker.problems(), std::vector<std::string>{});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return queue().getQueueList().empty(); }));
}

TEST_F(FCViewControllerTest, LocationKeysComeOnlyWithTheOptionAndALocation) {
    testsupport::TrackerStub tracker(server_, "QAX", "key&=1", "/tracker");
    const struct {
        bool enabled;
        std::shared_ptr<const LocationSource> source;
        bool keys;
    } cases[] = {
        {false, std::make_shared<FixedLocationSource>(Coordinate{46.25, 6.5}, "CH"), false},
        {true, std::make_shared<OffLocationSource>(), false},
        {true, std::make_shared<FixedLocationSource>(Coordinate{46.25, 6.5}, "CH"), true},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.enabled << ", keys " << c.keys);
        LocationSource::install(c.source);
        FC::resetForTesting();
        FCOptions options;
        options.setUrl(server_.url("/tracker"));
        options.setProjectKey("QAX");
        options.setApiKey("key&=1");
        options.setCrashReportingEnabled(false);
        options.setLocationEnabled(c.enabled);
        FC::instance().configureWithOptions(options);
        FCScreenFactory::install();
        FCViewController& composer = open();
        settle(2);
        composer.descriptionField().insertText("where am I");
        composer.sendFeedback();
        ++sent;
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return tracker.issues().size() == sent; }));
        const auto parts = tracker.issues().back().parts;
        ASSERT_EQ(parts.size(), 2u);
        const std::string& fields = parts.at(1).body;
        EXPECT_EQ(fields.find(R"("location":"46.250000,6.500000")") != std::string::npos, c.keys) << fields;
        EXPECT_EQ(fields.find(R"("lat":46.25)") != std::string::npos, c.keys) << fields;
        EXPECT_EQ(fields.find(R"("lng":6.5)") != std::string::npos, c.keys) << fields;
        main_->dismissModalViewController(false);
        settle();
    }
    LocationSource::install(nullptr);
}

// Rows of the text view's drawing that hold ink: the height its text is drawn at, in pixels.
int inkedRows(TextView& view) {
    Transaction::flush();
    const Bitmap drawn = render(*view.layer(), mediaTime(), 1);
    int rows = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const Rgba p = drawn.pixel(x, y);
            if (p.a > 0 && p.r < 100 && p.g < 100 && p.b < 100) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// What a person attached stays with what they typed: at a quit the composer keeps its text, its
// pictures and its voice note as a draft, and the next composer (after a new launch) shows them
// again in their order, drawn at the size of its text view, and says on its toolbar that it shows a
// draft. Sent, nothing of the draft is left.
TEST_F(FCViewControllerTest, ADraftKeepsItsPicturesAndVoiceNoteAcrossAQuitAndSaysItIsOne) {
    FCViewController& composer = open();
    composer.descriptionField().insertText("The wheel sticks");
    composer.addImageAttachmentItem(*plain(40, 40, Color::rgba(1, 0, 0)));
    composer.addAttachmentItem(
        {"recording", {1, 2, 3}, FCAttachmentItem::kVoiceNote, "audio/aac", "recording-%d.aac"},
        Image::named("icon_record_2"), [](Button&) {});
    composer.addImageAttachmentItem(*plain(40, 40, Color::rgba(0, 1, 0)));
    const std::vector<FCAttachmentItem> attached = composer.attachments();
    EXPECT_FALSE(composer.showsDraft());
    platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
    const auto kept = platform::ui::draftsOfPurpose(FCViewController::kNewIssueDraftPurpose);
    ASSERT_EQ(kept.size(), 1u);
    std::vector<std::string> parts;
    for (const auto& part : kept[0].message.attachments) parts.push_back(part.fileName);
    EXPECT_EQ(parts, (std::vector<std::string>{"0-screenshot.png", "1-recording.aac", "2-screenshot.png"}));

    // A new launch: a new facade, a new composer.
    main_->dismissModalViewController(false);
    FC::resetForTesting();
    FCOptions options;
    options.setUrl(server_.url("/tracker"));
    options.setProjectKey("QAX");
    options.setCrashReportingEnabled(false);
    FC::instance().configureWithOptions(options);
    FCScreenFactory::install();
    FCViewController& again = open();
    EXPECT_EQ(again.descriptionField().text(), "The wheel sticks");
    EXPECT_EQ(again.attachments(), attached);
    EXPECT_TRUE(again.showsDraft());
    EXPECT_EQ(toolbarOf(again), (std::vector<std::string>{"0:screenshot", "1:recording", "2:screenshot", "3",
                                                          "4", "5:picture", "6:voice"}));
    EXPECT_GE(inkedRows(again.descriptionField()), 12) << "the text at its size, not squashed";
    snapshot("feedback-composer-draft.png");

    again.sendFeedback();
    settle();
    EXPECT_FALSE(again.showsDraft());
    EXPECT_TRUE(platform::ui::draftsOfPurpose(FCViewController::kNewIssueDraftPurpose).empty());
    EXPECT_FALSE(fs::exists(kept[0].file));
}

// Every composer keeps its drafts in the one store of drafts, each under its own purpose: the new
// issue's, a reply's to each issue (whatever its key holds) and the mail sheet's never take up one
// another's. A draft whose text the person took away is no draft any more.
TEST_F(FCViewControllerTest, EachComposerTakesUpOnlyTheDraftOfItsOwnPurpose) {
    FCIssue first, odd;
    first.setKey("QAX-1");
    odd.setKey("../QAX 2\n\u00E9");
    const struct {
        std::string purpose;
        const char* typed;
    } composers[] = {
        {FCViewController::kNewIssueDraftPurpose, "A new issue"},
        {FCViewController::replyDraftPurpose(first), "A reply to the first"},
        {FCViewController::replyDraftPurpose(odd), "A reply to the odd one"},
    };
    EXPECT_NE(composers[1].purpose, composers[2].purpose);
    for (const auto& c : composers) EXPECT_TRUE(platform::ui::isDraftToken(c.purpose)) << c.purpose;
    // Typed in each, kept at a quit.
    for (const auto& c : composers) {
        auto composer = show(c.purpose);
        composer->descriptionField().insertText(c.typed);
        platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
        main_->dismissModalViewController(false);
        settle();
    }
    for (const auto& c : composers) {
        SCOPED_TRACE(c.purpose);
        EXPECT_EQ(platform::ui::draftsOfPurpose(c.purpose).size(), 1u);
        auto composer = show(c.purpose);
        EXPECT_EQ(composer->descriptionField().text(), c.typed);
        EXPECT_TRUE(composer->showsDraft());
        main_->dismissModalViewController(false);
        settle();
    }
    // The mail sheet, of a purpose of its own, is offered none of them.
    platform::ui::MailComposeViewController mail;
    mail.setPurpose("support");
    EXPECT_EQ(mail.takeUpOrOfferDraft(), platform::ui::MailComposeViewController::DraftOffer::None);
    // Emptied and left: the new issue's draft goes, the replies' stay.
    {
        auto composer = show(composers[0].purpose);
        composer->descriptionField().setText("  ");
        main_->dismissModalViewController(false);
        settle();
    }
    settle();
    EXPECT_TRUE(platform::ui::draftsOfPurpose(composers[0].purpose).empty());
    EXPECT_EQ(platform::ui::draftsOfPurpose(composers[1].purpose).size(), 1u);
}

// A released version kept the composer's draft in the facade's data folder: a new issue's text in
// "draft.txt", a reply's in "reply-<escaped issue key>.txt", each attachment in "<stem>.attachments/"
// named by its place and kind. An empty composer with no draft of its purpose in the store takes
// that draft up (what it would refuse stays out) and, once the store holds it, the files it was read
// from go; what cannot be read, or what the store cannot hold, is left where it is. The files were the
// composer's own: what stands at their names and is no file of ours (a link, a folder, a FIFO), or is
// past its cap, is set aside whole, never followed.
TEST_F(FCViewControllerTest, ADraftOfTheEarlierFormIsTakenUpAndGoesOnceTheStoreHoldsIt) {
    const fs::path home = home_.path();
    const fs::path data = FC::instance().dataDirPath();
    const std::string red = pngOf(Color::rgba(1, 0, 0)), green = pngOf(Color::rgba(0, 1, 0));
    const std::string voice = "\x01\x02\x03";
    auto sized = [&](const std::string& name, std::uintmax_t bytes) {
        writeDataFile(name, "");
        fs::resize_file(data / name, bytes);
    };
    std::vector<std::string> many = {"draft.attachments", "draft.txt"};
    for (int i = 0; i < 64; ++i) many.push_back("draft.attachments/" + std::to_string(i) + "-recording.aac");
    std::sort(many.begin(), many.end());
    const struct {
        const char* name;
        std::function<void()> make;
        std::string issueKey;  // the reply's issue; empty: a new issue
        std::string shown;
        std::vector<std::string> attached;  // names, newest first
        std::vector<std::string> left;      // after a quit
        bool kept;                          // a draft of the purpose in the store after the quit
    } cases[] = {
        {"a new issue with pictures and a voice note",
         [&] {
             writeDataFile("draft.txt", "The wheel sticks");
             writeDataFile("draft.attachments/0-screenshot.png", red);
             writeDataFile("draft.attachments/1-recording.aac", voice);
             writeDataFile("draft.attachments/2-screenshot.png", green);
         },
         "",
         "The wheel sticks",
         {"screenshot", "recording", "screenshot"},
         {},
         true},
        {"a reply, its issue key escaped in the name",
         [&] { writeDataFile("reply-QAX%207%2F%C3%A9.txt", "Still late"); },
         "QAX 7/\u00E9",
         "Still late",
         {},
         {},
         true},
        {"a reply to an issue that is not this one",
         [&] { writeDataFile("reply-QAX-99.txt", "Gone"); },
         "QAX-1",
         "",
         {},
         {"reply-QAX-99.txt"},
         false},
        {"text that is not UTF-8",
         [&] {
             writeDataFile("draft.txt", "\xff\xfe");
             writeDataFile("draft.attachments/0-recording.aac", voice);
         },
         "",
         "",
         {},
         {"draft.attachments", "draft.attachments/0-recording.aac", "draft.txt"},
         false},
        {"text past a megabyte",
         [&] { sized("draft.txt", 1024 * 1024 + 1); },
         "",
         "",
         {},
         {"draft.txt.damaged"},
         false},
        {"a link at draft.txt",
         [&] {
             std::ofstream(home / "elsewhere.txt") << "not a draft";
             fs::create_symlink(home / "elsewhere.txt", data / "draft.txt");
         },
         "",
         "",
         {},
         {"draft.txt.damaged"},
         false},
        {"a folder at draft.txt",
         [&] { fs::create_directories(data / "draft.txt"); },
         "",
         "",
         {},
         {"draft.txt.damaged"},
         false},
        {"a hard link at draft.txt",
         [&] {
             std::ofstream(home / "linked.txt") << "a person's own";
             fs::create_hard_link(home / "linked.txt", data / "draft.txt");
         },
         "",
         "",
         {},
         {"draft.txt.damaged"},
         false},
        {"a FIFO and a file too large among the attachments",
         [&] {
             writeDataFile("draft.txt", "Two things");
             fs::create_directories(data / "draft.attachments");
             ASSERT_EQ(mkfifo((data / "draft.attachments/0-screenshot.png").c_str(), 0600), 0);
             writeDataFile("draft.attachments/1-recording.aac", voice);
             sized("draft.attachments/2-recording.aac", 16 * 1024 * 1024 + 1);
         },
         "",
         "Two things",
         {"recording"},
         {"draft.attachments", "draft.attachments/0-screenshot.png.damaged",
          "draft.attachments/2-recording.aac.damaged"},
         true},
        {"a picture that is no picture",
         [&] {
             writeDataFile("draft.txt", "Blurred");
             writeDataFile("draft.attachments/0-screenshot.png", "not a picture");
             writeDataFile("draft.attachments/1-recording.aac", voice);
         },
         "",
         "Blurred",
         {"recording"},
         {"draft.attachments", "draft.attachments/0-screenshot.png"},
         true},
        {"an attachments folder that is a link",
         [&] {
             fs::create_directories(home / "Pictures");
             std::ofstream(home / "Pictures/0-screenshot.png", std::ios::binary) << red;
             writeDataFile("draft.txt", "Linked");
             fs::create_directory_symlink(home / "Pictures", data / "draft.attachments");
         },
         "",
         "Linked",
         {},
         {"draft.attachments"},
         true},
        {"more attachments than a draft holds",
         [&] {
             writeDataFile("draft.txt", "Many");
             for (int i = 0; i < 64; ++i)
                 writeDataFile("draft.attachments/" + std::to_string(i) + "-recording.aac", voice);
         },
         "",
         "",
         {},
         many,
         false},
        {"attachments past the bytes a draft holds",
         [&] {
             writeDataFile("draft.txt", "Big");
             sized("draft.attachments/0-recording.aac", 8 * 1024 * 1024 + 1);
             sized("draft.attachments/1-recording.aac", 8 * 1024 * 1024);
         },
         "",
         "",
         {},
         {"draft.attachments", "draft.attachments/0-recording.aac", "draft.attachments/1-recording.aac",
          "draft.txt"},
         false},
        {"a store that cannot be written",
         [&] {
             writeDataFile("draft.txt", "Unkept");
             std::ofstream(platform::ui::mailDraftsFolder()) << "not a folder";
         },
         "",
         "Unkept",
         {},
         {"draft.txt"},
         false},
        {"blank text and nothing attached",
         [&] { writeDataFile("draft.txt", " \n"); },
         "",
         "",
         {},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& left : earlierDraftFiles()) fs::remove_all(data / left);
        fs::remove_all(platform::ui::mailDraftsFolder());
        c.make();
        std::optional<FCIssue> issue;
        if (!c.issueKey.empty()) issue.emplace().setKey(c.issueKey);
        const std::string purpose =
            issue ? FCViewController::replyDraftPurpose(*issue) : FCViewController::kNewIssueDraftPurpose;
        auto composer = show(purpose, issue);
        EXPECT_EQ(composer->descriptionField().text(), c.shown);
        std::vector<std::string> attached;
        for (const auto& item : composer->attachments()) attached.push_back(item.name());
        EXPECT_EQ(attached, c.attached);
        EXPECT_EQ(composer->showsDraft(), !c.shown.empty());
        platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
        close(composer);
        EXPECT_EQ(earlierDraftFiles(), c.left);
        EXPECT_EQ(platform::ui::draftsOfPurpose(purpose).size(), c.kept ? 1u : 0u);
    }
    // What links led to is untouched.
    EXPECT_TRUE(fs::is_regular_file(home / "elsewhere.txt"));
    EXPECT_EQ(testsupport::readFile(home / "linked.txt"), "a person's own");
    EXPECT_TRUE(fs::is_regular_file(home / "Pictures/0-screenshot.png"));
}

// The earlier draft's pictures and voice note come back in their places, and the draft the store
// keeps of them is the one a new launch shows.
TEST_F(FCViewControllerTest, AnEarlierDraftsAttachmentsKeepTheirPlacesInTheStore) {
    writeDataFile("draft.txt", "The wheel sticks");
    writeDataFile("draft.attachments/0-screenshot.png", pngOf(Color::rgba(1, 0, 0)));
    writeDataFile("draft.attachments/1-recording.aac", "\x01\x02\x03");
    writeDataFile("draft.attachments/2-screenshot.png", pngOf(Color::rgba(0, 1, 0)));
    auto composer = show(FCViewController::kNewIssueDraftPurpose);
    ASSERT_EQ(composer->attachments().size(), 3u);
    EXPECT_EQ(pictureOf(composer->attachments()[0])->pixel(1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(composer->attachments()[1].data(), (platform::Value::Data{1, 2, 3}));
    EXPECT_EQ(pictureOf(composer->attachments()[2])->pixel(1, 1), (Rgba{0, 255, 0, 255}));
    const std::vector<FCAttachmentItem> attached = composer->attachments();
    close(composer);
    EXPECT_EQ(earlierDraftFiles(), std::vector<std::string>{});
    auto again = show(FCViewController::kNewIssueDraftPurpose);
    EXPECT_EQ(again->descriptionField().text(), "The wheel sticks");
    EXPECT_EQ(again->attachments(), attached);
    EXPECT_TRUE(again->showsDraft());
}

// Sent, or emptied by the person, the earlier draft goes with the composer's. A draft of the store
// wins over an earlier one, which is left as it is and taken up once the store holds none.
TEST_F(FCViewControllerTest, AnEarlierDraftGoesWhenSentOrEmptiedAndWaitsBehindAStoredOne) {
    const std::string purpose = FCViewController::kNewIssueDraftPurpose;
    writeDataFile("draft.txt", "Sent at last");
    auto composer = show(purpose);
    EXPECT_EQ(composer->descriptionField().text(), "Sent at last");
    composer->sendFeedback();
    settle();
    EXPECT_EQ(earlierDraftFiles(), std::vector<std::string>{});
    EXPECT_EQ(queue().getQueueList().size(), 1u);
    composer.reset();

    writeDataFile("draft.txt", "Taken back");
    writeDataFile("draft.attachments/0-recording.aac", "\x01");
    composer = show(purpose);
    composer->descriptionField().setText("");
    composer->removeAttachmentItemAtIndex(0);
    close(composer);
    EXPECT_EQ(earlierDraftFiles(), std::vector<std::string>{});
    EXPECT_TRUE(platform::ui::draftsOfPurpose(purpose).empty());

    writeDataFile("draft.txt", "Older");
    platform::ui::MailMessage stored;
    stored.body = "Newer";
    stored.draftPurpose = purpose;
    ASSERT_TRUE(std::holds_alternative<fs::path>(platform::ui::writeDraft(stored, std::nullopt)));
    composer = show(purpose);
    EXPECT_EQ(composer->descriptionField().text(), "Newer");
    platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
    close(composer);
    EXPECT_EQ(earlierDraftFiles(), std::vector<std::string>{"draft.txt"});
    composer = show(purpose);
    composer->sendFeedback();
    settle();
    composer.reset();
    composer = show(purpose);
    EXPECT_EQ(composer->descriptionField().text(), "Older");
    EXPECT_TRUE(composer->showsDraft());
}

class FCViewControllerTabletTest : public FCViewControllerTest {
protected:
    static DeviceProfile tablet() {
        DeviceProfile profile = uitest::phone();
        profile.setIdiom(Idiom::Tablet);
        profile.setScreenSize({768, 1024});
        return profile;
    }
    FCViewControllerTabletTest() : FCViewControllerTest(tablet()) {}
};

TEST_F(FCViewControllerTabletTest, ThePictureButtonClosesItsOwnPopover) {
    addPhoto("a.png", *plain(40, 30, Color::rgba(0, 0, 1)));
    FCViewController& composer = open();
    composer.addScreenshot();
    ASSERT_TRUE(composer.popover());
    EXPECT_TRUE(composer.popover()->isPopoverVisible());
    EXPECT_EQ(composer.popover()->popoverArrowDirection(), kPopoverArrowDirectionDown);
    composer.addScreenshot();
    settle();
    EXPECT_FALSE(composer.popover()) << "closed, not a second one opened";
    EXPECT_FALSE(composer.imagePicker());
    EXPECT_EQ(navigation_->modalViewController(), nullptr);
}

// A turn with the keyboard up gives the text view another size: its text is drawn again at it, in
// either orientation.
TEST_F(FCViewControllerTabletTest, TheTextIsDrawnAtItsSizeAfterATurn) {
    FCViewController& composer = open();
    composer.descriptionField().insertText("The wheel sticks");
    settle();
    for (const int orientation : {kOrientationLandscapeRight, kOrientationPortrait}) {
        SCOPED_TRACE(orientation);
        DeviceProfile::current().setOrientation(orientation);
        settle();
        EXPECT_GE(inkedRows(composer.descriptionField()), 12) << "the text at its size, not squashed";
        snapshot(std::string("feedback-composer-turned-") +
                 (orientation == kOrientationPortrait ? "portrait" : "landscape") + ".png");
    }
}

}  // namespace
