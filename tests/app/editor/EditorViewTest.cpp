// The query editor: how typed text is normalised, when it is submitted (the pause, on the virtual
// clock), how the keyboard follows the text, and how the analysis comes back to the delegate.
#include "app/editor/QVEditorView.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "query/EngineTextAnalyzer.h"
#include "query/QVCommandResultText.h"
#include "query/QueryLimits.h"
#include "query/QueryRunner.h"
#include "query/QueryText.h"
#include "support/app/AppTestSupport.h"
#include "toolkit/sounds/QVEngineSoundManager.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using platform::ui::KeyboardType;
using platform::ui::Rect;

namespace {

// Understands every text as a note of `children` empty texts, and keeps what it was given.
class RecordingAnalyzer : public QVTextAnalyzerProtocol {
public:
    // Reports the engine analyzer's identifier rather than one of its own; only the title marks
    // this analyzer as the recorder.
    std::string identifier() const override { return EngineTextAnalyzer::kIdentifier; }
    std::string title() const override { return "recording"; }
    // Every reply is a note with exactly one empty QVCommandText child, the one shape the editor
    // passes on as a non-null command. inputLength counts UTF-16 units, so "12" gives 2 and a
    // character outside the Basic Multilingual Plane counts as two.
    std::optional<QVCommandInfo> processText(const std::string& text) override {
        // The lock is needed because processText runs inside the manager's operations while the
        // test reads texts() from its own thread.
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
        QVCommandInfo info;
        info.command = std::make_shared<QVCommandNote>();
        info.inputString = text;
        info.inputLength = platform::utf16FromUtf8(text).size();
        info.command->addChildNode(std::make_shared<QVCommandText>());
        return info;
    }
    void notify(int) override {}
    // Returns a copy taken under the lock, so the caller can inspect it while later analyses keep
    // appending.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// commands keeps every command the editor hands over, null ones included; calls keeps the order of
// keyboard and help notifications as short tags, with didHitKeyboardKey logged as
// "keyboardClosed".
class Recorder : public QVEditorProtocol {
public:
    void commandForTextDidChange(const std::shared_ptr<QVCommandNode>& command) override {
        commands.push_back(command);
    }
    void didHitKeyboardKey() override { calls.push_back("keyboardClosed"); }
    void didHitEditorHelp() override { calls.push_back("help"); }
    void hidingKeyboard() override { calls.push_back("hiding"); }
    void showingKeyboard() override { calls.push_back("showing"); }
    std::vector<std::shared_ptr<QVCommandNode>> commands;
    std::vector<std::string> calls;
};

class EditorViewTest : public apptest::AppTest {
protected:
    // The editor goes into a 320 by 480 root inside a window so responder changes and synthesized
    // touches have a window to work in. layoutIfNeeded runs last, so subview frames are settled
    // before any test reads them.
    void SetUp() override {
        apptest::AppTest::SetUp();
        root_ = platform::ui::View::create(Rect(0, 0, 320, 480));
        editor_ = QVEditorView::create(Rect(0, 0, 320, 44));
        root_->addSubview(editor_);
        window_ = std::make_unique<platform::ui::Window>(root_);
        editor_->setDelegate(&recorder_);
        editor_->setTextManager(&manager_);
        editor_->layoutIfNeeded();
    }
    void TearDown() override {
        // Detaches the recorder before the window goes away, so nothing the editor reports during
        // teardown lands in recorder_.
        editor_->setDelegate(nullptr);
        window_.reset();
        apptest::AppTest::TearDown();
    }
    // Lets the pending analyses finish and their answers come back.
    void deliver() {
        // Waiting alone is not enough. The short run afterwards lets answers posted back from the
        // operations reach the editor and its delegate.
        manager_.waitUntilAllOperationsAreFinished();
        runFor(0.01);
    }
    void type(const std::string& text) { editor_->textField()->insertText(text); }

    // analyzer_ must stay declared before manager_, because members are initialised in declaration
    // order and manager_ is built from analyzer_.
    std::shared_ptr<RecordingAnalyzer> analyzer_ = std::make_shared<RecordingAnalyzer>();
    QVTextManager manager_{{analyzer_}};
    Recorder recorder_;
    std::shared_ptr<platform::ui::View> root_;
    std::shared_ptr<QVEditorView> editor_;
    std::unique_ptr<platform::ui::Window> window_;
};

TEST_F(EditorViewTest, TextIsNormalisedBeforeItIsAnalysed) {
    const struct {
        const char* typed;
        const char* submitted;
    } cases[] = {
        {"5 km / h", "5 km/h"},
        {"a < b & c", "a &lt; b &amp; c"},
        {"\"x\" > 2", "&quot;x&quot; &gt; 2"},
        {"", "0"},
        // Numbers stay as typed: the grammar and the calculator read them by the language's rules.
        {"1,234.5 m", "1,234.5 m"},
        {"2,5 kg in pounds", "2,5 kg in pounds"},
        {"\u0663\u066B\u0665 km", "3\u066B5 km"},  // Arabic-Indic digits as ASCII digits
        {"10\u2005km", "10 km"},
    };
    // Streaming c.typed labels each failing case with its input. The table shows XML escaping of
    // <, >, & and ", the empty field becoming "0", spaces dropped around "/", and Arabic-Indic
    // digits rewritten while the Arabic decimal separator stays.
    for (const auto& c : cases) {
        EXPECT_EQ(QVEditorView::normalizedQueryText(c.typed), c.submitted) << c.typed;
    }
    // A thin space used for grouping reads as the plain space before the numbers are rewritten.
    EXPECT_EQ(QVEditorView::normalizedQueryText("1\u2009234 m"),
              QVEditorView::normalizedQueryText("1 234 m"));
}

// Each keystroke restarts the pause. With 0.2: "1", 0.15 s, "2", 0.15 s is 0.3 s since the first
// key but only 0.15 s since the last, so nothing is sent. Another 0.1 s makes 0.25 s, and "12"
// goes once. With 0.4 the steps are 0.3, 0.3 and 0.2, ending at 0.5 s after the last key.
TEST_F(EditorViewTest, KeystrokesWithinThePauseSubmitOnce) {
    ASSERT_TRUE(editor_->becomeFirstResponder());
    for (const char* model : {"x86_64", "iPhone1,1"}) {
        platform::ui::DeviceProfile::current().setModelIdentifier(model);
        const double pause = QVEditorView::pauseInterval();
        EXPECT_EQ(pause, std::string(model) == "x86_64" ? 0.2 : 0.4) << model;
        const size_t before = analyzer_->texts().size();
        editor_->textField()->setText("");
        type("1");
        runFor(pause * 0.75);
        type("2");
        runFor(pause * 0.75);
        deliver();
        EXPECT_EQ(analyzer_->texts().size(), before) << "submitted before the pause: " << model;
        runFor(pause * 0.5);
        deliver();
        ASSERT_EQ(analyzer_->texts().size(), before + 1) << model;
        EXPECT_EQ(analyzer_->texts().back(), "12");
        EXPECT_FALSE(editor_->hasPendingPause());
    }
    // One submission per model, each answered through the recorder.
    EXPECT_EQ(recorder_.commands.size(), 2u);
}

// The keyboard shows numbers while the text is empty or just a number. "5 " switches it to the
// default one, and deleting all four characters of "5 km" switches it back.
TEST_F(EditorViewTest, TheKeyboardFollowsTheTextWithoutEndingTheEditing) {
    auto& field = *editor_->textField();
    EXPECT_EQ(field.keyboardType(), KeyboardType::NumbersAndPunctuation);
    ASSERT_TRUE(editor_->becomeFirstResponder());
    EXPECT_EQ(recorder_.calls, std::vector<std::string>{"showing"});
    type("5");
    EXPECT_EQ(field.keyboardType(), KeyboardType::NumbersAndPunctuation);
    type(" ");
    EXPECT_EQ(field.keyboardType(), KeyboardType::Default);
    type("km");
    EXPECT_EQ(field.keyboardType(), KeyboardType::Default);
    for (int i = 0; i < 4; ++i) field.deleteBackward();
    EXPECT_EQ(field.keyboardType(), KeyboardType::NumbersAndPunctuation);
    // The keyboard closed and reopened twice to change, and nobody was told it closed.
    EXPECT_TRUE(field.isFirstResponder());
    // didHitKeyboardKey must not fire for these internal close-and-reopen cycles, or the delegate
    // would treat a keyboard change as the user finishing.
    EXPECT_EQ(std::count(recorder_.calls.begin(), recorder_.calls.end(), "keyboardClosed"), 0);

    // The clear button empties the field: "0" goes after the pause.
    type("7");
    // Clearing gives an empty field, which is submitted as "0", the same rule as the empty row of
    // the normalisation table.
    field.clear();
    runFor(0.3);
    deliver();
    ASSERT_FALSE(analyzer_->texts().empty());
    EXPECT_EQ(analyzer_->texts().back(), "0");

    // Done closes it for real.
    field.insertText("\n");
    EXPECT_FALSE(field.isFirstResponder());
    EXPECT_EQ(recorder_.calls.back(), "keyboardClosed");
}

TEST_F(EditorViewTest, ASwipeAcrossTheFieldClearsItToZero) {
    ASSERT_TRUE(editor_->becomeFirstResponder());
    type("12 km");
    runFor(0.3);
    deliver();
    platform::ui::TouchSynthesizer touch(*window_);
    const auto field = editor_->textField()->frame();
    // The swipe runs from 10 points inside the left edge to 10 inside the right, along the
    // vertical middle. The field shows "0" at once, but the analysis of "0" still waits for the
    // pause.
    touch.swipe({field.minX() + 10, field.midY()}, {field.maxX() - 10, field.midY()});
    EXPECT_EQ(editor_->textField()->text(), "0");
    runFor(0.3);
    deliver();
    EXPECT_EQ(analyzer_->texts().back(), "0");
}

// processTextManagerInfo is fed directly, bypassing the manager. Four infos produce three delegate
// calls, and only the note with a single child yields a non-null command, its child of type Text.
TEST_F(EditorViewTest, TheAnswerReachesTheDelegateAsTheNotesOnlyChild) {
    const auto request = std::make_shared<QVTextRequest>(QVTextRequest{"x", {}});
    const auto noteWith = [](int children) {
        QVCommandInfo info;
        info.command = std::make_shared<QVCommandNote>();
        for (int i = 0; i < children; ++i) info.command->addChildNode(std::make_shared<QVCommandText>());
        return info;
    };
    editor_->processTextManagerInfo(QVTextManagerInfo(noteWith(1), request));
    editor_->processTextManagerInfo(QVTextManagerInfo(noteWith(2), request));
    editor_->processTextManagerInfo(QVTextManagerInfo(std::nullopt, request));
    QVCommandInfo other;
    other.command = std::make_shared<QVCommandText>();
    editor_->processTextManagerInfo(QVTextManagerInfo(other, request));
    ASSERT_EQ(recorder_.commands.size(), 3u);
    EXPECT_NE(recorder_.commands[0], nullptr);
    EXPECT_EQ(recorder_.commands[0]->commandType(), QVCommandNode::Text);
    EXPECT_EQ(recorder_.commands[1], nullptr);  // two children: not understood
    EXPECT_EQ(recorder_.commands[2], nullptr);
}

// A typed query comes back resolved, answered as the converter answers the same text: a decimal comma
// in the English interface is no thousands separator, an inch mark no quote to escape.
TEST_F(EditorViewTest, ARealQueryComesBackAsTheConverterAnswersIt) {
    // Uses the app's shared manager with the real analyzer. The waits below repeat deliver() for
    // that manager, since deliver() only waits on manager_.
    editor_->setTextManager(&apptest::textManager());
    ASSERT_TRUE(editor_->becomeFirstResponder());
    const struct {
        const char* typed;
        const char* answer;
    } cases[] = {
        {"3 ft 4 in in cm", "3 ft 4 in = 101.6 cm"},
        {"2,5 kg in pounds", "2.5 kg = 5.51 lb"},
        {"1'500 m in km", "1 km 500 m = 1.5 km"},
        {"= 2,5 * 2", "= 5"},
        // What the editor escapes for XML reads as the sign typed.
        {"5'11\" in cm", "5 ft 11 in = 180.34 cm"},
        {"5 ft & 3 in in cm", "5 ft 3 in = 160.02 cm"},
        {"10 km -> miles", "10 km = 6.21 mi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Both are reset per case, so exactly one answer is counted for each typed query.
        recorder_.commands.clear();
        editor_->textField()->setText("");
        type(c.typed);
        runFor(0.25);
        apptest::textManager().waitUntilAllOperationsAreFinished();
        runFor(0.01);
        ASSERT_EQ(recorder_.commands.size(), 1u);
        ASSERT_NE(recorder_.commands[0], nullptr);
        EXPECT_EQ(resultTextForCommand(recorder_.commands[0]).text, c.answer);
        // The converter gets the same text through preparedQueryText, so editor and converter must
        // agree on each answer.
        QueryRunner converter(apptest::textManager());
        EXPECT_EQ(converter.ask(preparedQueryText(c.typed)).resultText().text, c.answer);
    }
}

TEST_F(EditorViewTest, SetUpLayoutHelpAndKeyboardLook) {
    const auto& field = *editor_->textField();
    // A 256-point field at x 32 leaves 32 points on each side of the 320-point editor, beside a
    // 24-point help button at the left edge. Its top at 14 plus its height of 28 ends at 42,
    // inside the 44-point editor.
    EXPECT_EQ(field.frame(), Rect(32, 14, 256, 28));
    EXPECT_EQ(editor_->helpButton()->frame(), Rect(0, 0, 24, 44));
    EXPECT_EQ(field.returnKeyType(), platform::ui::ReturnKeyType::Done);
    EXPECT_EQ(field.clearButtonMode(), platform::ui::TextFieldViewMode::Always);
    EXPECT_EQ(field.font(), platform::ui::Font::boldSystemFont(16));
    EXPECT_FALSE(field.accessibilityLabel().empty());
    // Checks the label is not the bare lookup key, so a translation was found.
    EXPECT_NE(field.accessibilityLabel(), "TEXTFIELD_HELP_TITLE");

    auto& defaults = platform::UserDefaults::standardUserDefaults();
    for (const bool fresh : {true, false}) {
        // The preference is set before each becomeFirstResponder, which is where the test expects
        // it to be read into the keyboard appearance.
        defaults.setBool(fresh, kQVFreshKeyboardStyleKey);
        ASSERT_TRUE(editor_->becomeFirstResponder());
        EXPECT_EQ(field.keyboardAppearance(), fresh ? platform::ui::KeyboardAppearance::Alert
                                                    : platform::ui::KeyboardAppearance::Default);
        editor_->resignFirstResponder();
    }
    editor_->helpButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    EXPECT_EQ(recorder_.calls.back(), "help");
    const platform::ui::Color red = QVAppVisuals::editorErrorTextColor();
    editor_->setTextColor(&red);
    // A null colour leaves the previous one, so the field keeps red.
    editor_->setTextColor(nullptr);
    EXPECT_EQ(field.textColor(), red);
}

}  // namespace

// The field once took any length, though a query past the limit is refused, and a typed NUL showed
// "10 km" while the query held what followed it. Neither goes in now; the key beep says so.
TEST_F(EditorViewTest, TheFieldStopsAtTheQueryLimitAndTakesNoControlCharacter) {
    auto sound = [] { return QVEngineSoundManager::sharedManager().soundName(); };
    // soundName() reports the last sound played. Resetting first means "" shows nothing has played
    // since the reset.
    QVEngineSoundManager::resetSharedManagerForTesting();
    type("10 km");
    EXPECT_EQ(sound(), "");
    // A NUL is refused as a whole: the text stays "10 km" and the key beep sounds.
    type(std::string(1, '\0'));
    EXPECT_EQ(editor_->textField()->text(), "10 km");
    EXPECT_EQ(sound(), "keybeep");

    QVEngineSoundManager::resetSharedManagerForTesting();
    editor_->textField()->setText("");
    type(std::string(kQueryMaximumCharacters - 3, 'a'));
    EXPECT_EQ(sound(), "");
    // Only three characters fit, so " km" is kept and the rest is dropped with a beep. The
    // insertion is cut to the limit, not refused whole.
    type(" km in miles");
    EXPECT_EQ(editor_->textField()->text(), std::string(kQueryMaximumCharacters - 3, 'a') + " km");
    EXPECT_EQ(sound(), "keybeep");
    QVEngineSoundManager::resetSharedManagerForTesting();
    // 0.5 s exceeds both pause values, so the capped text is submitted. Its length, exactly
    // kQueryMaximumCharacters, shows normalisation left it unchanged.
    runFor(0.5);
    deliver();
    ASSERT_FALSE(analyzer_->texts().empty());
    EXPECT_EQ(analyzer_->texts().back().size(), kQueryMaximumCharacters);
}
