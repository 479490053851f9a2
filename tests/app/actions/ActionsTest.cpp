// What the main screen does with its result: the action sheet (with the post button only where the
// sharing sheet exists), copying to the general pasteboard, mailing through the mail sheet into the
// outbox (the body escaped as HTML) and the notice of each outcome, reading aloud through the speech
// service stand-in on 127.0.0.1 in the interface's voice, posting; the settings flipped in on a phone
// and in a pop-over on a tablet, their sound, and the sound switch. Escape on each sheet, alert and
// pop-over, and a tablet's settings pop-over that stays while a sheet it opened shows; on a tablet that
// turns, each sheet, pop-over, question and alert laid out again and answering a finger.
#include "support/app/LaunchTestSupport.h"

#include "support/app/AppTestSupport.h"
#include "support/app/StripTestSupport.h"

#include "app/QVMailNotice.h"
#include "model/commands/QVCommandNode.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "net/NetworkReachability.h"
#include "platform/Alert.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Languages.h"
#include "platform/NotificationCenter.h"
#include "speech/SpeechSDKInternal.h"
#include "support/net/LoopbackServer.h"
#include "support/net/ScriptedReachability.h"
#include "support/net/SpeechServiceStub.h"
#include "support/ui/DesktopStandIn.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/XvfbSupport.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "ui/TouchSynthesizer.h"
#include "ui/controls/Pasteboard.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"
#include "ui/present/Transition.h"
#include "ui/services/Outbox.h"
#include "views/QVBaseConversionView.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace apptest;
using platform::Alert;
using platform::UserDefaults;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;
using platform::ui::MailComposeResult;
using platform::ui::Pasteboard;
using platform::ui::TweetComposeViewController;
namespace fs = std::filesystem;

namespace {

const char* const kSpeechEndpoints[] = {"QV_SPEECH_TTS_URL", "QV_SPEECH_RECOGNITION_URL",
                                        "QV_SPEECH_TEST_URL"};

// The application's speech session is made once a process, at the first launch, with the endpoints and
// the reachability of that moment: one speech service stand-in and one scripted internet serve every
// test of this program.
class SpeechServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        reachability = std::make_shared<testsupport::ScriptedReachability>();
        reachability->setFlags("0.0.0.0", platform::net::kReachabilityFlagReachable);
        platform::net::ReachabilityService::setShared(reachability);
        testsupport::SpeechServiceStub::Options options;
        options.apiKey = std::nullopt;  // the application's key is a setting, empty here
        // It serves the whole program, whose launches are slow under the sanitizers.
        options.limits.lifetime = std::chrono::minutes(15);
        options.limits.maxConnections = 50;
        stub = std::make_unique<testsupport::SpeechServiceStub>(options);
        stub->setReply(testsupport::SpeechReply::errorForm("result=ok"));
        for (const char* variable : kSpeechEndpoints) setenv(variable, stub->url().c_str(), 1);
    }
    void TearDown() override {
        for (const char* variable : kSpeechEndpoints) unsetenv(variable);
        stub.reset();
        platform::net::ReachabilityService::setShared(nullptr);
        reachability.reset();
    }

    std::shared_ptr<testsupport::ScriptedReachability> reachability;
    std::unique_ptr<testsupport::SpeechServiceStub> stub;
};

SpeechServiceEnvironment* const speechService =
    static_cast<SpeechServiceEnvironment*>(::testing::AddGlobalTestEnvironment(new SpeechServiceEnvironment));

// The alerts on screen as "title|message|buttons", each dismissed.
std::vector<std::string> takeAlerts() {
    std::vector<std::string> shown;
    for (const auto& alert : Alert::visibleAlerts()) {
        std::string line = alert->title() + "|" + alert->message() + "|";
        for (const auto& button : alert->buttonTitles()) line += button + ";";
        shown.push_back(line);
        alert->dismissWithClickedButtonIndex(0);
    }
    return shown;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

// The node a command becomes on screen once resolved.
std::shared_ptr<QVCommandNode> resolved(const std::shared_ptr<QVCommandNode>& node) {
    auto note = std::make_shared<QVCommandNote>();
    note->addChildNode(node);
    auto tree = QVCommandProcessor().contextualize(note);
    return tree && tree->children() && !tree->children()->empty() ? tree->children()->front() : nullptr;
}

class ActionsTest : public LaunchTest {
protected:
    void TearDown() override {
        if (application_) {
            if (const auto& speech = controller().speech()) speech->SpeechStopSpeaking();
        }
        runFor(1);
        takeAlerts();
        TweetComposeViewController::setAccount("");
        TweetComposeViewController::setAvailable(true);
        platform::setPreferredLanguages({});
        speechService->reachability->setFlags("0.0.0.0", platform::net::kReachabilityFlagReachable);
        LaunchTest::TearDown();
    }

    // A launch past the first one: no help overlay over the screen; the strip shows the stored
    // conversion.
    QVMainViewController& launchScreen() {
        UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
        QVMainViewController& main = launch();
        runFor(1);
        return main;
    }
    // Opens the action sheet and taps the choice.
    void choose(int index) {
        controller().actionTapped();
        runFor(1);
        ASSERT_TRUE(tapButton("sheet.button." + std::to_string(index)));
    }
    std::string result() { return controller().visualizerView()->resultString().value_or("(none)"); }
    // The Escape key, then a second for what it set moving; whether anything took it.
    bool escape() {
        const bool taken = application().keyWindow().escape();
        runFor(1);
        return taken;
    }

    DeviceProfileScope phone_{device(Idiom::Phone)};
};

TEST_F(ActionsTest, TheSheetOffersPostingOnlyWhereTheSharingSheetExistsAndCancelDoesNothing) {
    struct Case {
        bool sharing;
        std::vector<std::string> buttons;
        int cancel;
    };
    const Case cases[] = {
        {true, {"Copy", "Send by mail", "Read aloud", "Post", "Cancel"}, 4},
        {false, {"Copy", "Send by mail", "Read aloud", "Cancel"}, 3},
    };
    QVMainViewController& main = launchScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sharing);
        TweetComposeViewController::setAvailable(c.sharing);
        TweetComposeViewController::setAccount("someone");
        Pasteboard::general()->setString("before");
        main.actionTapped();
        runFor(1);
        const auto sheet = main.actionActionSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->title(), "Share the result");
        EXPECT_EQ(sheet->actionSheetStyle(), platform::ui::PanelStyle::BlackOpaque);
        EXPECT_EQ(sheet->buttonTitles(), c.buttons);
        EXPECT_EQ(sheet->cancelButtonIndex(), c.cancel);
        if (c.sharing) snapshot("app-action-sheet.png");
        ASSERT_TRUE(tapButton("sheet.button." + std::to_string(c.cancel)));
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(Pasteboard::general()->string(), "before");
        EXPECT_EQ(main.modalViewController(), nullptr);
        EXPECT_TRUE(Alert::visibleAlerts().empty());
    }
}

TEST_F(ActionsTest, CopyPutsTheStripsResultOnThePasteboardOnlyWhileThereIsAConversion) {
    QVMainViewController& main = launchScreen();
    auto& data = QVConversionDataManager::sharedManager();
    ASSERT_NE(data.commandConversion(), nullptr);
    // The strip's narrow spaces become ordinary ones, which a shell or a spreadsheet reads as spaces.
    ASSERT_EQ(result(), "100\u2005°F = 37.78\u2005°C");
    Pasteboard::general()->setString("before");
    choose(QVMainViewController::kActionCopy);
    EXPECT_EQ(Pasteboard::general()->string(), "100 °F = 37.78 °C");

    // Without a conversion nothing would be copied, even while the strip shows a computation: Copy is
    // not offered then, and what the pasteboard holds stays.
    data.setCommandConversion(nullptr);
    main.commandForTextDidChange(resolved(QVCommandComputation::initWithResult(5, 0)));
    ASSERT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeComputation);
    ASSERT_NE(result(), "(none)");
    Pasteboard::general()->setString("before");
    main.actionTapped();
    runFor(1);
    EXPECT_EQ(main.actionActionSheet()->buttonTitles(),
              (std::vector<std::string>{"Send by mail", "Read aloud", "Post", "Cancel"}));
    ASSERT_TRUE(tapButton("sheet.button.3"));
    EXPECT_EQ(Pasteboard::general()->string(), "before");
}

// With no answer in the strip (a query not understood, a text that gives none) nothing on the sheet
// would act: it says so in its one line and offers only Cancel. An answer that goes while the sheet
// shows (a query typed meanwhile that is not understood) leaves each choice doing nothing: above all,
// Copy leaves the clipboard with what another program copied rather than empty it.
TEST_F(ActionsTest, WithNoAnswerTheSheetSaysSoAndTheClipboardKeepsItsText) {
    QVMainViewController& main = launchScreen();
    ASSERT_NE(QVConversionDataManager::sharedManager().commandConversion(), nullptr);
    TweetComposeViewController::setAccount("someone");
    const std::function<void()> noAnswers[] = {
        [&] { main.commandForTextDidChange(nullptr); },
        [&] { main.visualizerView()->updateViewWithCommand(std::make_shared<QVCommandText>()); },
    };
    const struct {
        const char* language;
        const char* said;
        const char* cancel;
    } languages[] = {{"en", "There is no answer to share", "Cancel"},
                     {"fr", "Il n'y a aucune réponse à partager", "Annuler"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        apptest::useLanguage(language.language);
        for (const auto& noAnswer : noAnswers) {
            for (int choice = QVMainViewController::kActionCopy; choice <= QVMainViewController::kActionTweet;
                 ++choice) {
                SCOPED_TRACE(choice);
                main.updateVisualizer();
                ASSERT_EQ(main.availableActions().size(), 4u);
                Pasteboard::general()->setString("copied by another program");
                main.actionTapped();
                runFor(1);
                noAnswer();
                ASSERT_TRUE(tapButton("sheet.button." + std::to_string(choice)));
                EXPECT_EQ(Pasteboard::general()->string(), "copied by another program");
                EXPECT_EQ(main.mailComposer(), nullptr);
                EXPECT_EQ(main.tweetComposer(), nullptr);
                EXPECT_EQ(takeAlerts(), std::vector<std::string>{});
            }
            ASSERT_EQ(main.visualizerView()->resultString().value_or(""), "");
            EXPECT_TRUE(main.availableActions().empty());
            main.actionTapped();
            runFor(1);
            const auto sheet = main.actionActionSheet();
            ASSERT_TRUE(sheet && sheet->isVisible());
            EXPECT_EQ(sheet->title(), language.said);
            EXPECT_EQ(sheet->buttonTitles(), std::vector<std::string>{language.cancel});
            snapshot(std::string("app-share-nothing-") + language.language + ".png");
            ASSERT_TRUE(tapButton("sheet.button.0"));
            EXPECT_FALSE(sheet->isVisible());
            EXPECT_EQ(Pasteboard::general()->string(), "copied by another program");
        }
    }
}

// After a query not understood, a tablet turned (the share sheet open, and again once it closed) still
// has no answer to share, in each language: the strip says the query was not understood (in the language
// chosen meanwhile too), the sheet says there is nothing to share and offers only Cancel, and the earlier
// answer never comes back to be copied over what another program put on the clipboard.
TEST_F(ActionsTest, AfterAQueryNotUnderstoodTurnsLeaveNothingToShare) {
    constexpr int kRight = platform::ui::kOrientationLandscapeRight,
                  kLeft = platform::ui::kOrientationLandscapeLeft,
                  kPortrait = platform::ui::kOrientationPortrait;
    DeviceProfileScope tablet(device(Idiom::Tablet));
    QVMainViewController& main = launchScreen();
    main.commandForTextDidChange(nullptr);
    const struct {
        const char* language;
        const char* said;
        const char* nothingToShare;
    } languages[] = {{"en", "Not understood", "There is no answer to share"},
                     {"fr", "Non compris", "Il n'y a aucune réponse à partager"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        apptest::useLanguage(language.language);
        main.languageDidChange();  // as the application hears it, the bundle reading the new language
        Pasteboard::general()->setString("copied by another program");
        main.actionTapped();
        runFor(1);
        const auto sheet = main.actionActionSheet();
        for (const int orientation : {kRight, kPortrait, kLeft}) {
            SCOPED_TRACE(orientation);
            platform::ui::DeviceProfile::current().setOrientation(orientation);
            runFor(1);
            striptest::settle(*main.visualizerView());
            EXPECT_EQ(striptest::drawnTexts(*main.visualizerView()), std::vector<std::string>{language.said});
            EXPECT_TRUE(main.availableActions().empty());
        }
        ASSERT_TRUE(tapButton("sheet.button.0"));
        EXPECT_FALSE(sheet->isVisible());
        main.actionTapped();
        runFor(1);
        EXPECT_EQ(main.actionActionSheet()->title(), language.nothingToShare);
        EXPECT_EQ(main.actionActionSheet()->buttonTitles().size(), 1u);
        snapshot(std::string("app-turned-nothing-to-share-") + language.language + ".png");
        ASSERT_TRUE(tapButton("sheet.button.0"));
        EXPECT_EQ(Pasteboard::general()->string(), "copied by another program");
        platform::ui::DeviceProfile::current().setOrientation(kPortrait);
        runFor(1);
    }
}

// The strip sets amounts and units apart with four-per-em spaces, the exponent with thin ones and, in
// French, digit groups with narrow no-break ones, which a shell or a spreadsheet does not read as
// spaces: Copy and the mail body carry ordinary spaces there, in both languages, while the strip keeps
// its typography.
TEST_F(ActionsTest, CopyAndTheMailBodyHaveOrdinarySpacesWhereTheStripHasNarrowOnes) {
    QVMainViewController& main = launchScreen();
    auto& data = QVConversionDataManager::sharedManager();
    const struct {
        const char* language;
        const char* amount;
        const char* shown;
        const char* copied;
    } cases[] = {
        {"fr", "1500", "1\u202F500\u2005°F = 815,56\u2005°C", "1 500 °F = 815,56 °C"},
        {"fr", "2500000000", "2,5\u2009e\u20099\u2005°F = 1,3889\u2009e\u20099\u2005°C",
         "2,5 e 9 °F = 1,3889 e 9 °C"},
        {"en", "1500", "1,500\u2005°F = 815.56\u2005°C", "1,500 °F = 815.56 °C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.amount);
        apptest::useLanguage(c.language);
        data.changeSourceValue(platform::Decimal::fromString(c.amount), false);
        runFor(0.5);
        ASSERT_EQ(result(), c.shown);

        choose(QVMainViewController::kActionCopy);
        // As another program reads the clipboard: the bytes of the pasteboard's file.
        const auto clipboard = Pasteboard::withName(Pasteboard::kGeneralName, false);
        ASSERT_NE(clipboard, nullptr);
        EXPECT_EQ(clipboard->string(), c.copied);
        EXPECT_EQ(result(), c.shown);

        choose(QVMainViewController::kActionMail);
        const auto composer = main.mailComposer();
        ASSERT_NE(composer, nullptr);
        EXPECT_EQ(composer->messageBody().substr(0, composer->messageBody().find("</p>")),
                  std::string("<p>") + c.copied);
        composer->cancel();
        runFor(1);
        EXPECT_EQ(main.mailComposer(), nullptr);
    }
}

TEST_F(ActionsTest, MailSendsTheResultEscapedAsHtmlIntoTheOutboxAndTellsTheOutcome) {
    QVMainViewController& main = launchScreen();
    main.displayVisualizerTextMessage("1 < 2 & \"3\"");
    choose(QVMainViewController::kActionMail);
    const auto composer = main.mailComposer();
    ASSERT_NE(composer, nullptr);
    EXPECT_NE(main.modalViewController(), nullptr);
    EXPECT_EQ(composer->subject(), "A conversion");
    const std::string body = "<p>1 &lt; 2 &amp; &quot;3&quot;</p><p>Converted with QAX.</p>";
    EXPECT_EQ(composer->messageBody(), body);
    EXPECT_TRUE(composer->isBodyHTML());
    EXPECT_TRUE(composer->toRecipients().empty());
    runFor(1);
    snapshot("app-mail-sheet.png");

    ASSERT_TRUE(composer->setToRecipients({"ami@example.org"}));
    composer->send();
    runFor(1);
    const auto files = filesIn(platform::ui::mailOutboxFolder());
    ASSERT_EQ(files.size(), 1u);
    const std::string eml = platform::readWholeFile(files[0]).value();
    EXPECT_NE(eml.find("Subject: A conversion\r\n"), std::string::npos);
    const auto decoded = platform::base64Decode(eml.substr(eml.find("\r\n\r\n") + 4));
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), body);
    // Headless, no mail program is asked: the notice says so, and names the folder.
    const std::string kept =
        "Mail \u201CA conversion\u201D to ami@example.org|Without a window no mail program is asked. It is "
        "kept "
        "in the outbox folder, " +
        platform::ui::mailOutboxFolder().string() + ".|OK;";
    EXPECT_EQ(takeAlerts(), std::vector<std::string>{kept});
    EXPECT_EQ(main.modalViewController(), nullptr);
    EXPECT_EQ(main.mailComposer(), nullptr);

    // Each outcome's notice; a cancelled mail has none.
    const std::string saved = "Mail|The mail was saved as a draft in the drafts folder, " +
                              platform::ui::mailDraftsFolder().string() + ".|OK;";
    const struct {
        int result;
        const char* notice;
    } outcomes[] = {{0, nullptr},
                    {1, saved.c_str()},
                    {2, "Mail|The mail was handed to your mail program.|OK;"},
                    {3, "Mail|The mail could not be sent.|OK;"},
                    {7, "Mail|The mail may not have been sent.|OK;"}};
    for (const auto& outcome : outcomes) {
        platform::ui::MailComposeViewController other;
        main.mailComposeControllerDidFinish(other, static_cast<MailComposeResult>(outcome.result), nullptr);
        const std::vector<std::string> expected =
            outcome.notice ? std::vector<std::string>{outcome.notice} : std::vector<std::string>{};
        EXPECT_EQ(takeAlerts(), expected) << outcome.result;
    }
}

TEST_F(ActionsTest, MailWithoutAnOutboxOnlySaysSoAndMailWithoutAResultDoesNothing) {
    QVMainViewController& main = launchScreen();
    // A file where the outbox should be: nothing can be sent.
    fs::create_directories(platform::ui::mailOutboxFolder().parent_path());
    std::ofstream(platform::ui::mailOutboxFolder()) << "in the way";
    choose(QVMainViewController::kActionMail);
    EXPECT_EQ(main.mailComposer(), nullptr);
    EXPECT_EQ(takeAlerts(), std::vector<std::string>{"Mail|No mail account is set up on this device.|OK;"});
    fs::remove(platform::ui::mailOutboxFolder());

    // The result gone while the sheet shows (the sheet offers no mail without one).
    main.actionTapped();
    runFor(1);
    main.visualizerView()->updateViewWithCommand(std::make_shared<QVCommandText>());
    ASSERT_TRUE(tapButton("sheet.button." + std::to_string(QVMainViewController::kActionMail)));
    EXPECT_EQ(main.mailComposer(), nullptr);
    EXPECT_EQ(main.modalViewController(), nullptr);
    EXPECT_TRUE(takeAlerts().empty());
}

TEST_F(ActionsTest, SpeakingSendsOneRequestInTheInterfacesVoiceOrSaysThereIsNoConnection) {
    QVMainViewController& main = launchScreen();
    auto& stub = *speechService->stub;
    auto& session = dynamic_cast<SpeechSDKInternal&>(*main.speech());
    for (const auto& [language, voice] :
         {std::pair{"fr", "eurfrenchfemale"}, std::pair{"en", "usenglishfemale"},
          std::pair{"de", "usenglishfemale"}}) {
        SCOPED_TRACE(language);
        platform::setPreferredLanguages({language});
        // The strip names the units in the interface's language.
        const std::string spoken = main.visualizerView()->voiceString().value_or("");
        ASSERT_FALSE(spoken.empty());
        const std::size_t before = stub.converts().size();
        choose(QVMainViewController::kActionSpeak);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return stub.converts().size() > before; }));
        runFor(1);
        const auto requests = stub.converts();
        ASSERT_EQ(requests.size(), before + 1) << "one request";
        EXPECT_EQ(requests.back().voice, voice);
        EXPECT_EQ(requests.back().text, spoken);
        EXPECT_TRUE(takeAlerts().empty());
        main.speech()->SpeechStopSpeaking();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !session.tts(); }));
    }
    EXPECT_TRUE(stub.problems().empty());

    speechService->reachability->setFlags("0.0.0.0", 0);
    const std::size_t before = stub.converts().size();
    choose(QVMainViewController::kActionSpeak);
    runFor(1);
    EXPECT_EQ(stub.converts().size(), before);
    EXPECT_EQ(takeAlerts(), std::vector<std::string>{"No connection|Reading aloud needs a connection to the "
                                                     "internet.|OK;"});
}

TEST_F(ActionsTest, PostingNeedsAnAccountThenLeavesThePostAndClosesTheSheet) {
    QVMainViewController& main = launchScreen();
    const std::string shown = result();
    choose(QVMainViewController::kActionTweet);
    EXPECT_EQ(main.tweetComposer(), nullptr);
    // The advice is one a desktop can follow: it has no device settings to set an account up in.
    EXPECT_EQ(takeAlerts(),
              std::vector<std::string>{
                  "No account for posting|QAX has no account for short posts on this computer, so "
                  "nothing can be posted from here. Copy the result and post it where you are "
                  "signed in.|Close;"});

    TweetComposeViewController::setAccount("qax_user");
    choose(QVMainViewController::kActionTweet);
    const auto composer = main.tweetComposer();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->text(), shown + " (with QAX)");
    EXPECT_NE(main.modalViewController(), nullptr);
    composer->send();
    runFor(1);
    ASSERT_TRUE(composer->writtenFile());
    EXPECT_EQ(filesIn(platform::ui::postsOutboxFolder()).size(), 1u);
    EXPECT_EQ(main.modalViewController(), nullptr);
    EXPECT_EQ(main.tweetComposer(), nullptr);
    EXPECT_TRUE(takeAlerts().empty());
}

// The settings screen at the root of the navigation controller, with the main screen as its delegate.
void expectPreferencesScreen(platform::ui::ViewController& holder, QVMainViewController& main) {
    auto* navigation = dynamic_cast<platform::ui::NavigationController*>(&holder);
    ASSERT_NE(navigation, nullptr);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    auto* preferences =
        dynamic_cast<QVPreferencesViewController*>(navigation->viewControllers().front().get());
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->delegate(), &main);
    EXPECT_EQ(preferences->modalTransitionStyle(), platform::ui::ModalTransitionStyle::FlipHorizontal);
}

void expectFlip(const platform::ui::View& view, platform::ui::Transition::Type type) {
    auto transition = std::dynamic_pointer_cast<const platform::ui::Transition>(
        view.layer()->animationForKey("transition"));
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->type(), type);
    EXPECT_DOUBLE_EQ(transition->duration(), 0.4);
}

TEST_F(ActionsTest, OnAPhoneTheSettingsFlipInOverTheScreenAndOnlyTheirViewLeavesWithThem) {
    QVMainViewController& main = launchScreen();
    main.editorView()->becomeFirstResponder();
    main.didSelectPreferences();
    const auto navigation = main.preferencesNavigation();
    ASSERT_NE(navigation, nullptr);
    expectPreferencesScreen(*navigation, main);
    EXPECT_EQ(main.view().subviews().back().get(), &navigation->view());
    EXPECT_EQ(navigation->view().frame(), main.view().bounds());
    EXPECT_TRUE(main.keyboardBar()->isHidden());
    EXPECT_FALSE(main.editorView()->textField()->isFirstResponder());
    expectFlip(main.view(), platform::ui::Transition::Type::FlipFromRight);

    // Their sound comes 0.2 s later.
    QVAppAudio::playLengthSound();
    runFor(0.15);
    EXPECT_EQ(manager().soundName(), "length");
    runFor(0.1);
    EXPECT_EQ(manager().soundName(), "preferences");
    runFor(1);
    snapshot("app-preferences-phone.png");

    // A view put over them since stays; the menu hears of a changed category list.
    auto later = platform::ui::View::create({0, 0, 10, 10});
    main.view().addSubview(later);
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(false, QVConversionManager::sharedManager().internalNameForType(16).value());
    auto& preferences =
        *dynamic_cast<QVPreferencesViewController*>(navigation->viewControllers().front().get());
    main.preferencesViewControllerDidFinish(preferences, false);
    EXPECT_EQ(navigation->view().superview(), nullptr);
    EXPECT_EQ(later->superview(), &main.view());
    EXPECT_EQ(main.preferencesNavigation(), nullptr);
    expectFlip(main.view(), platform::ui::Transition::Type::FlipFromLeft);
    const auto& favourites = main.menuView()->favoriteUnits();
    EXPECT_NE(std::find(favourites.begin(), favourites.end(), 16), favourites.end())
        << "no change, no reload";
    main.preferencesViewControllerDidFinish(preferences, true);
    EXPECT_EQ(later->superview(), &main.view()) << "closing twice takes nothing else away";
    const auto& reloaded = main.menuView()->favoriteUnits();
    EXPECT_EQ(std::find(reloaded.begin(), reloaded.end(), 16), reloaded.end());
}

TEST_F(ActionsTest, OnATabletTheSettingsShowInAPopoverPlacedByOrientationAndAnOutsideTapClosesIt) {
    struct Case {
        int orientation;
        platform::ui::Size size;
        platform::ui::Rect from;  // (0 width: half the screen's)
        unsigned arrows;
    };
    const Case cases[] = {{1, {320, 574}, {0, 440, 1, 1}, platform::ui::kPopoverArrowDirectionUp},
                          {3, {320, 592}, {164, 490, 1, 1}, platform::ui::kPopoverArrowDirectionAny}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        DeviceProfileScope tablet(device(Idiom::Tablet, c.orientation));
        QVMainViewController& main = launchScreen();
        main.showPreferences();
        // A tablet's settings sound is the tick, 0.2 s later.
        QVAppAudio::playLengthSound();
        runFor(0.15);
        EXPECT_EQ(manager().soundName(), "length");
        runFor(0.1);
        EXPECT_EQ(manager().soundName(), "tick");
        const auto popover = main.preferencesPopover();
        ASSERT_NE(popover, nullptr);
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(main.preferencesNavigation(), nullptr);
        expectPreferencesScreen(popover->contentViewController(), main);
        EXPECT_EQ(popover->popoverContentSize(), c.size);
        platform::ui::Rect from = c.from;
        if (c.orientation == 1) from.origin.x = main.view().bounds().width() / 2;
        const auto [frame, direction] = platform::ui::PopoverController::place(
            from, application().overlayView().bounds(), c.size, c.arrows);
        runFor(1);
        ASSERT_NE(popover->bubbleView(), nullptr);
        EXPECT_EQ(popover->bubbleView()->frame(), frame);
        EXPECT_EQ(popover->popoverArrowDirection(), direction);
        if (c.orientation == 1) {
            EXPECT_EQ(direction, platform::ui::kPopoverArrowDirectionUp);
        }
        snapshot(c.orientation == 1 ? "app-preferences-tablet-portrait.png"
                                    : "app-preferences-tablet-landscape.png");

        QVAppAudio::playLengthSound();
        ASSERT_FALSE(popover->bubbleView()->frame().contains({20, 20}));
        platform::ui::TouchSynthesizer(application().keyWindow()).tap({20, 20});
        runFor(1);
        EXPECT_FALSE(popover->isPopoverVisible());
        EXPECT_EQ(main.preferencesPopover(), nullptr);
        EXPECT_EQ(manager().soundName(), "tick");
        quit();
    }
}

TEST_F(ActionsTest, TheSoundSwitchFlipsTheSettingAndTellsTheCategoryViewsOnlyWhileOneShows) {
    QVMainViewController& main = launchScreen();
    std::vector<bool> heard;
    int token = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        kQVSoundOnOffNotification, nullptr,
        [&](const platform::Notification& note) { heard.push_back(QVSoundStateOf(note)); }, &token);
    auto& defaults = UserDefaults::standardUserDefaults();
    main.didHitMenuButton();
    ASSERT_TRUE(main.categoryExplorerView()->isHidden());
    ASSERT_TRUE(defaults.boolForKey(kQVSoundsKey));
    main.soundOnOff();
    EXPECT_FALSE(defaults.boolForKey(kQVSoundsKey));
    EXPECT_TRUE(heard.empty()) << "the menu shows";

    main.didSelectSliceType(16);
    ASSERT_FALSE(main.categoryExplorerView()->isHidden());
    main.soundOnOff();
    EXPECT_TRUE(defaults.boolForKey(kQVSoundsKey));
    main.soundOnOff();
    EXPECT_FALSE(defaults.boolForKey(kQVSoundsKey));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    platform::NotificationCenter::defaultCenter().removeObserver(&token);
}

// Escape is a desktop person's way back: on the frontmost sheet, alert or pop-over it does what its
// Cancel or Close would, and nothing once none shows. A mail sheet the person typed in asks first
// (Escape again goes back to it) rather than drop what they typed.
TEST_F(ActionsTest, EscapeDoesWhatCancelWouldOnTheFrontmostSheetOrAlert) {
    QVMainViewController& main = launchScreen();
    main.actionTapped();
    runFor(1);
    ASSERT_TRUE(main.actionActionSheet()->isVisible());
    EXPECT_TRUE(escape());
    EXPECT_FALSE(main.actionActionSheet()->isVisible()) << "the share sheet, nothing chosen";
    EXPECT_EQ(main.modalViewController(), nullptr);

    choose(QVMainViewController::kActionTweet);
    ASSERT_EQ(Alert::visibleAlerts().size(), 1u) << "no account for posting";
    EXPECT_TRUE(escape());
    EXPECT_TRUE(Alert::visibleAlerts().empty()) << "the alert, by its cancel button";

    TweetComposeViewController::setAccount("qax_user");
    choose(QVMainViewController::kActionTweet);
    ASSERT_NE(main.tweetComposer(), nullptr);
    EXPECT_TRUE(escape());
    EXPECT_EQ(main.tweetComposer(), nullptr) << "the post sheet, cancelled";
    EXPECT_TRUE(filesIn(platform::ui::postsOutboxFolder()).empty());

    // The share button under the sheet is not live while it shows.
    auto* share = find("actionButton");
    ASSERT_NE(share, nullptr);
    const platform::ui::Point shareAt =
        share->convertPointTo({share->bounds().midX(), share->bounds().midY()}, nullptr);
    choose(QVMainViewController::kActionMail);
    ASSERT_NE(main.mailComposer(), nullptr);
    platform::ui::TouchSynthesizer(application().keyWindow()).tap(shareAt);
    runFor(1);
    EXPECT_FALSE(main.actionActionSheet()->isVisible())
        << "a tap on the share button's place under the sheet";
    EXPECT_TRUE(escape());
    EXPECT_EQ(main.mailComposer(), nullptr) << "an untouched mail sheet, cancelled";
    EXPECT_TRUE(Alert::visibleAlerts().empty());

    choose(QVMainViewController::kActionMail);
    const auto mail = main.mailComposer();
    ASSERT_NE(mail, nullptr);
    typeInto("mail.to", "ami@example.org");
    EXPECT_TRUE(escape());
    ASSERT_NE(mail->discardSheet(), nullptr);
    EXPECT_TRUE(mail->discardSheet()->isVisible()) << "what was typed goes only when the person says so";
    snapshot("app-mail-discard-sheet.png");
    EXPECT_TRUE(escape());
    EXPECT_FALSE(mail->discardSheet()->isVisible());
    EXPECT_EQ(main.mailComposer(), mail) << "back to the sheet";
    EXPECT_TRUE(escape());
    ASSERT_TRUE(tapButton("sheet.button.0")) << "Delete Draft";
    EXPECT_EQ(main.mailComposer(), nullptr);
    EXPECT_TRUE(filesIn(platform::ui::mailDraftsFolder()).empty());
    EXPECT_TRUE(Alert::visibleAlerts().empty());
    EXPECT_EQ(main.modalViewController(), nullptr);

    EXPECT_FALSE(escape()) << "nothing left to go back from";
}

// A mail's notice says which mail it is about: its subject and its first recipient (To, else Cc; the
// name a person gave, else the address), each cut to a line's length, in the interface's language.
TEST_F(ActionsTest, EachMailNoticeNamesTheMailItIsAbout) {
    const std::string longSubject = "Conversions of " + std::string(40, 'x');
    const struct {
        const char* language;
        std::string subject;
        std::vector<std::string> to, cc;
        std::string title;
    } cases[] = {
        {"en", "A conversion", {"ami@example.org"}, {}, "Mail \u201CA conversion\u201D to ami@example.org"},
        {"en", "", {"Jean Dupont <jean@example.org>", "ami@example.org"}, {}, "Mail to Jean Dupont"},
        {"en", "Hi", {}, {"<moi@example.org>"}, "Mail \u201CHi\u201D to moi@example.org"},
        {"en", longSubject, {}, {}, "Mail \u201C" + longSubject.substr(0, 40) + "\u2026\u201D"},
        {"en", "", {}, {}, "Mail"},
        {"fr",
         "Une conversion",
         {"ami@example.org"},
         {},
         "Courriel \u00AB\u00A0Une conversion\u00A0\u00BB \u00E0 ami@example.org"},
    };
    launchScreen();
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        platform::Bundle::mainBundle().setLocalizationForTesting(c.language);
        platform::ui::MailComposeViewController sheet;
        sheet.setSubject(c.subject);
        ASSERT_TRUE(sheet.setToRecipients(c.to));
        ASSERT_TRUE(sheet.setCcRecipients(c.cc));
        EXPECT_EQ(mailResultTitle(sheet), c.title);
        showMailResultNotice(sheet, MailComposeResult::Saved);
        runFor(1);
        snapshot("app-mail-notice-" + std::to_string(shown++) + "-" + c.language + ".png");
        const auto notices = takeAlerts();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(notices[0].starts_with(c.title + "|")) << notices[0];
    }
    platform::Bundle::mainBundle().setLocalizationForTesting("");
}

// In a window, a mail program that does not answer holds nothing up: Escape on the sheet that hands
// the mail over closes it at once (the mail waiting in the outbox for the program), the screen behind
// answers (other mail sheets open, are sent and close likewise), and each notice comes once the
// program ends, naming the mail it is about.
TEST_F(ActionsTest, InAWindowEscapeClosesTheSheetWhileTheMailProgramHasTheMailAndTheNoticeFollows) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    uitest::DesktopStandIn mailProgram(fs::path(std::getenv("HOME")), "xdg-email", 0);
    // The application goes while its X server runs, however the test ends.
    const std::unique_ptr<ActionsTest, std::function<void(ActionsTest*)>> quitFirst(
        this, [this](ActionsTest*) { quit(); });
    QVMainViewController& main = launchScreen();
    std::string error;
    ASSERT_TRUE(application().keyWindow().openOnScreen(&error)) << error;
    choose(QVMainViewController::kActionMail);
    const auto mail = main.mailComposer();
    ASSERT_NE(mail, nullptr);
    typeInto("mail.to", "ami@example.org");
    mail->send();
    ASSERT_TRUE(mail->isHandingOver());
    runFor(1);
    snapshot("app-mail-handing-over.png");

    EXPECT_TRUE(escape());
    EXPECT_EQ(main.mailComposer(), nullptr) << "the sheet goes";
    EXPECT_EQ(main.modalViewController(), nullptr);
    EXPECT_TRUE(Alert::visibleAlerts().empty()) << "no outcome before the program's";
    EXPECT_EQ(filesIn(platform::ui::mailOutboxFolder()).size(), 1u);
    snapshot("app-mail-closed-while-handing-over.png");
    for (const char* recipient : {"Jean <jean@example.org>", "moi@example.org"}) {
        choose(QVMainViewController::kActionMail);
        ASSERT_NE(main.mailComposer(), nullptr) << "the screen answers";
        typeInto("mail.to", recipient);
        main.mailComposer()->send();
        EXPECT_TRUE(escape());
        EXPECT_EQ(main.mailComposer(), nullptr);
    }

    for (int run = 0; run < 3; ++run) mailProgram.answer();
    std::vector<std::string> notices;
    for (int pass = 0; pass < 3000 && notices.size() < 3; ++pass) {
        platform::RunLoop::main().runOnce();
        for (auto& notice : takeAlerts()) notices.push_back(std::move(notice));
    }
    std::sort(notices.begin(), notices.end());
    const std::string handed = "|The mail was handed to your mail program.|OK;";
    EXPECT_EQ(notices,
              (std::vector<std::string>{"Mail \u201CA conversion\u201D to Jean" + handed,
                                        "Mail \u201CA conversion\u201D to ami@example.org" + handed,
                                        "Mail \u201CA conversion\u201D to moi@example.org" + handed}));
    EXPECT_TRUE(filesIn(platform::ui::mailOutboxFolder()).empty()) << "taken";
    EXPECT_TRUE(filesIn(platform::ui::mailDraftsFolder()).empty());
}

// On a tablet the settings are a pop-over, and the mail sheet they open shows inside it: while the
// sheet shows, a tap outside the pop-over (on the settings button) closes neither; Escape answers the
// sheet first (here saving what was typed as a draft), then closes the pop-over.
TEST_F(ActionsTest, OnATabletTheSettingsPopoverStaysWhileASheetItOpenedShows) {
    DeviceProfileScope tablet(device(Idiom::Tablet));
    QVMainViewController& main = launchScreen();
    main.showPreferences();
    runFor(1);
    const auto popover = main.preferencesPopover();
    ASSERT_NE(popover, nullptr);
    auto* navigation = dynamic_cast<platform::ui::NavigationController*>(&popover->contentViewController());
    ASSERT_NE(navigation, nullptr);
    auto* preferences =
        dynamic_cast<QVPreferencesViewController*>(navigation->viewControllers().front().get());
    ASSERT_NE(preferences, nullptr);
    preferences->aboutTellFriend();
    runFor(1);
    ASSERT_NE(preferences->mailComposer(), nullptr);
    typeInto("mail.to", "ami@example.org");

    const platform::ui::Point outside{20, 20};
    ASSERT_FALSE(popover->bubbleView()->frame().contains(outside));
    platform::ui::TouchSynthesizer(application().keyWindow()).tap(outside);
    runFor(1);
    EXPECT_TRUE(popover->isPopoverVisible());
    ASSERT_NE(preferences->mailComposer(), nullptr) << "the typed mail is still there";
    snapshot("app-settings-mail-tablet.png");

    EXPECT_TRUE(escape());
    EXPECT_TRUE(popover->isPopoverVisible());
    ASSERT_TRUE(tapButton("sheet.button.1")) << "Save Draft";
    EXPECT_EQ(preferences->mailComposer(), nullptr);
    EXPECT_EQ(filesIn(platform::ui::mailDraftsFolder()).size(), 1u);
    ASSERT_EQ(Alert::visibleAlerts().size(), 1u);
    EXPECT_NE(Alert::visibleAlerts()[0]->message().find(platform::ui::mailDraftsFolder().string()),
              std::string::npos)
        << "the notice names the folder";
    EXPECT_TRUE(escape()) << "the notice";
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_TRUE(escape());
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(main.preferencesPopover(), nullptr);
}

// On a tablet what shows when the device turns is laid out again for the new shape, in front of what it
// belongs to, and a finger on it answers: the share sheet, the settings pop-over and the picture sheet
// it opens, the mail's question on leaving a typed mail, and the notice that follows it. Each is turned
// back and forth (a quarter at a time) before the finger comes; Escape as a turn runs answers the front
// one. The pictures are left in test-output/ui/app-turned-*.png.
TEST_F(ActionsTest, OnATabletWhatShowsIsLaidOutAgainAfterEveryTurnAndAnswersAFinger) {
    using platform::ui::Point;
    using platform::ui::Rect;
    using platform::ui::Size;
    using platform::ui::View;
    DeviceProfileScope tablet(device(Idiom::Tablet));
    QVMainViewController& main = launchScreen();
    platform::ui::Window& window = application().keyWindow();
    const auto turnTo = [&](int orientation) {
        platform::ui::DeviceProfile::current().setOrientation(orientation);
        runFor(1);
    };
    const auto inWindow = [&](const View& view) { return view.convertRectTo(view.bounds(), nullptr); };
    // Whole in the window, and what a finger at its centre meets.
    const auto expectReachable = [&](const View& view) {
        const Rect frame = inWindow(view);
        const Size size = window.size();
        EXPECT_TRUE(frame.minX() >= 0 && frame.minY() >= 0 && frame.maxX() <= size.width &&
                    frame.maxY() <= size.height)
            << frame.minX() << "," << frame.minY() << " " << frame.width() << "x" << frame.height() << " in "
            << size.width << "x" << size.height;
        const View* hit = window.rootView().hitTest({frame.midX(), frame.midY()});
        bool met = false;
        for (const View* v = hit; v != nullptr; v = v->superview()) met = met || v == &view;
        EXPECT_TRUE(met) << "a finger meets " << (hit ? hit->identifier() : "nothing");
    };
    // Within the width of the view it belongs to.
    const auto expectWithin = [&](const View& view, const View& owner) {
        const Rect frame = inWindow(view), around = inWindow(owner);
        EXPECT_GE(frame.minX(), around.minX());
        EXPECT_LE(frame.maxX(), around.maxX());
    };
    const auto fingerOn = [&](const std::string& identifier) {
        View* view = find(identifier);
        ASSERT_NE(view, nullptr) << identifier;
        expectReachable(*view);
        const Rect frame = inWindow(*view);
        platform::ui::TouchSynthesizer(window).tap({frame.midX(), frame.midY()});
        runFor(1);
    };
    constexpr int kRight = platform::ui::kOrientationLandscapeRight,
                  kLeft = platform::ui::kOrientationLandscapeLeft,
                  kPortrait = platform::ui::kOrientationPortrait;

    // The share sheet: Copy, after three turns.
    main.actionTapped();
    runFor(1);
    const auto share = main.actionActionSheet();
    for (const int orientation : {kRight, kPortrait, kLeft}) {
        SCOPED_TRACE(orientation);
        turnTo(orientation);
        expectReachable(*share);
    }
    snapshot("app-turned-share-sheet.png");
    Pasteboard::general()->setString("before");
    fingerOn("sheet.button.0");
    EXPECT_FALSE(share->isVisible());
    EXPECT_NE(Pasteboard::general()->string(), "before");
    EXPECT_NE(Pasteboard::general()->string().value_or("").find(" = "), std::string::npos)
        << "the result copied";

    // The settings pop-over, and its picture sheet in front of it: Cancel, then a tap outside.
    QVPreferencesViewController& preferences = openPreferences();
    const auto popover = main.preferencesPopover();
    ASSERT_NE(popover, nullptr);
    turnTo(kPortrait);
    expectReachable(*popover->bubbleView());
    preferences.showPictureSheet();
    runFor(1);
    ASSERT_NE(preferences.pictureSheet(), nullptr);
    for (const int orientation : {kRight, kPortrait}) {
        SCOPED_TRACE(orientation);
        turnTo(orientation);
        ASSERT_TRUE(popover->isPopoverVisible());
        expectReachable(*preferences.pictureSheet());
        expectWithin(*preferences.pictureSheet(), *popover->bubbleView());
        if (orientation == kRight) snapshot("app-turned-picture-sheet.png");
    }
    fingerOn("sheet.button.3");
    EXPECT_FALSE(preferences.pictureSheet() && preferences.pictureSheet()->isVisible());
    EXPECT_TRUE(popover->isPopoverVisible());
    // Escape as a turn runs answers the sheet, not the pop-over behind it.
    preferences.showPictureSheet();
    runFor(1);
    platform::ui::DeviceProfile::current().setOrientation(kLeft);
    EXPECT_TRUE(escape());
    EXPECT_FALSE(preferences.pictureSheet()->isVisible());
    EXPECT_TRUE(popover->isPopoverVisible());
    expectReachable(*popover->bubbleView());
    const Rect bubble = inWindow(*popover->bubbleView());
    platform::ui::TouchSynthesizer(window).tap({bubble.maxX() + 20, bubble.midY()});
    runFor(1);
    EXPECT_FALSE(popover->isPopoverVisible()) << "a tap outside";
    EXPECT_EQ(main.preferencesPopover(), nullptr);

    // The mail's question on leaving a typed mail, then the notice: Save draft, then OK.
    choose(QVMainViewController::kActionMail);
    const auto mail = main.mailComposer();
    ASSERT_NE(mail, nullptr);
    typeInto("mail.to", "ami@example.org");
    mail->cancel();
    runFor(1);
    ASSERT_NE(mail->discardSheet(), nullptr);
    for (const int orientation : {kPortrait, kRight}) {
        SCOPED_TRACE(orientation);
        turnTo(orientation);
        expectReachable(*mail->discardSheet());
        expectWithin(*mail->discardSheet(), *mail->view());
        if (orientation == kPortrait) snapshot("app-turned-mail-question.png");
    }
    fingerOn("sheet.button.1");
    EXPECT_EQ(main.mailComposer(), nullptr);
    EXPECT_EQ(filesIn(platform::ui::mailDraftsFolder()).size(), 1u);
    ASSERT_EQ(Alert::visibleAlerts().size(), 1u);
    turnTo(kPortrait);
    snapshot("app-turned-notice.png");
    fingerOn("alert.button.0");
    EXPECT_TRUE(Alert::visibleAlerts().empty());

    // Nothing is left over the screen: a finger on the strip opens the editor.
    fingerOn("visualizerView");
    EXPECT_TRUE(main.isEditing());
}

}  // namespace
