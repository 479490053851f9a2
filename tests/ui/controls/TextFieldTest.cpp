// Text fields and the simulated keyboard: edits with what the delegate is asked and the change
// notifications they post, in order; the keyboard that rises and goes with the focus, its
// notifications and frames on each device and orientation; its keys, with their clicks; the caret
// placed by a tap and kept in view; and a picture of fields and keyboards for a person to look at.
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Keyboard.h"
#include "ui/controls/Pasteboard.h"
#include "ui/controls/TextField.h"

#include <cmath>

using namespace platform::ui;
using platform::NotificationCenter;

namespace {

// Writes down what a field asks and tells, and each change notification with the text it shows.
class Recorder : public TextFieldDelegate {
public:
    // Each change notification posted for this field adds a "changed" entry holding the field's
    // text at that moment, so the log shows the text after every step of a multi-character edit.
    // The handler captures this and reads through field_, so the field must outlive the Recorder;
    // the tests declare the field first, so it is destroyed last.
    explicit Recorder(TextField& field) : field_(field) {
        token_ = NotificationCenter::defaultCenter().addObserver(
            kTextFieldTextDidChangeNotification, &field,
            [this](const platform::Notification&) { note("changed \"" + field_.text() + "\""); });
    }
    // Removing the observer here keeps the handler, which captures this, from running after the
    // Recorder is gone; each test case builds a new Recorder for a new field.
    ~Recorder() override { NotificationCenter::defaultCenter().removeObserver(token_); }

    // Logs the question and answers allowBegin; a false answer makes becomeFirstResponder fail and
    // leaves the focus where it was.
    bool textFieldShouldBeginEditing(TextField&) override {
        note("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { note("didBegin"); }
    void textFieldDidEndEditing(TextField&) override { note("didEnd"); }
    // Logs the range as location+length in UTF-16 units and the replacement in quotes; deleting
    // one character before a caret at 3 logs "2+1 \"\"". When allowChange is false, the text and
    // selection stay as they were and no "changed" entry follows.
    bool shouldChangeCharactersInRange(TextField&, TextRange range, std::string_view replacement) override {
        note("shouldChange " + std::to_string(range.location) + "+" + std::to_string(range.length) + " \"" +
             std::string(replacement) + "\"");
        return allowChange;
    }
    // Always agrees; the return-key case expects only this entry, with the text and caret
    // untouched.
    bool textFieldShouldReturn(TextField&) override {
        note("shouldReturn");
        return true;
    }
    // The maximum-length test looks for this entry to tell a refused edit from an accepted one.
    void textFieldDidRefuseInput(TextField&) override { note("refused"); }

    // Entries are joined by "; " with no leading separator, so an empty log means nothing was
    // asked or posted.
    void note(const std::string& line) { log += (log.empty() ? "" : "; ") + line; }

    std::string log;
    // Both flags start true, so only the cases that set them see a veto.
    bool allowBegin = true;
    bool allowChange = true;

private:
    TextField& field_;
    NotificationCenter::Token token_;
};

// The keyboard's notifications: name, then the end frame in screen points.
class KeyboardWatch {
public:
    // Observes all four keyboard notifications with a null object and logs each as its short name,
    // the end frame and the animation duration, for example "WillShow (0 266 320 214) 0.25s".
    KeyboardWatch() {
        for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                 kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this, name](const platform::Notification& note) {
                    // find returns a pointer, null when the key is absent, so that part of the
                    // line is left out rather than failing.
                    const auto* end = note.userInfo.find(kKeyboardFrameEndUserInfoKey);
                    const auto* duration = note.userInfo.find(kKeyboardAnimationDurationUserInfoKey);
                    std::string line = std::string(name).substr(10);  // after "UIKeyboard"
                    // With the prefix dropped, cutting the "Notification" suffix leaves names such
                    // as "WillShow" and "DidHide".
                    line.resize(line.size() - std::string_view("Notification").size());
                    // The frame is written only when it holds exactly four values, read as x, y,
                    // width and height in screen points.
                    if (end && end->size() == 4) {
                        line += " (" + number((*end)[0]) + " " + number((*end)[1]) + " " + number((*end)[2]) +
                                " " + number((*end)[3]) + ")";
                    }
                    if (duration) line += " " + number(*duration) + "s";
                    log += (log.empty() ? "" : "; ") + line;
                }));
        }
    }
    // Each token is removed so that no handler, which captures this, runs after the watch is
    // destroyed.
    ~KeyboardWatch() {
        for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
    }
    // Hands back everything logged since the last call and empties the log, so each expectation
    // sees only the notifications of the step just taken.
    std::string take() { return std::exchange(log, {}); }

    std::string log;

private:
    // Whole numbers print without a fraction (266 gives "266"); others keep the first four
    // characters of std::to_string, so 0.25, printed as "0.250000", becomes "0.25".
    static std::string number(const platform::Value& v) {
        const double d = v.toDouble();
        return d == std::floor(d) ? std::to_string(static_cast<long>(d)) : std::to_string(d).substr(0, 4);
    }
    std::vector<NotificationCenter::Token> tokens_;
};

class TextFieldTest : public uitest::UiTest {
protected:
    // Every test starts from a white root view in a new window; the device test builds its own
    // window instead.
    void SetUp() override {
        root_ = View::create();
        root_->setBackgroundColor(Color::white(1));
        window_ = std::make_unique<Window>(root_);
    }

    // Adds the field to the root with no flush and no focus; the default frame's vertical middle
    // is near y 55, where the tap tests aim.
    std::shared_ptr<TextField> field(const Rect& frame = {10, 40, 300, 31}) {
        auto f = TextField::create(frame);
        root_->addSubview(f);
        return f;
    }

    // As the first member it is constructed before root_ and window_ and destroyed after them.
    testsupport::TempHome home_;  // the general pasteboard's file
    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
};

}  // namespace

// For each case a fresh focused field is given its text and selection, the log is cleared, the
// edit runs, and text, selection and log are checked; removing the field at the end must add
// exactly one didEnd.
TEST_F(TextFieldTest, EditsAskTheDelegateAndPostTheirChangesInOrder) {
    struct Case {
        const char* name;
        std::string text;
        TextRange selection;
        std::function<void(TextField&, Keyboard&, Recorder&)> edit;
        std::string expected;
        TextRange after;
        std::string log;
    };
    // Positions are UTF-16 units: in "x\U0001F600" the emoji takes units 1 and 2, so a caret at 3
    // sits after it and the delete key asks for 1+2. Typing " 3" at 2 is asked and posted one
    // character at a time, hence the intermediate "12  ft" and the caret ending at 4.
    const Case cases[] = {
        {"typed at the caret",
         "12 ft",
         {2, 0},
         [](TextField&, Keyboard& k, Recorder&) { k.typeText(" 3"); },
         "12 3 ft",
         {4, 0},
         "shouldChange 2+0 \" \"; changed \"12  ft\"; shouldChange 3+0 \"3\"; changed \"12 3 ft\""},
        {"typed over a selection",
         "3 ft in cm",
         {2, 2},
         [](TextField&, Keyboard& k, Recorder&) { k.typeText("m"); },
         "3 m in cm",
         {3, 0},
         "shouldChange 2+2 \"m\"; changed \"3 m in cm\""},
        {"the delete key",
         "abc",
         {3, 0},
         [](TextField&, Keyboard& k, Recorder&) { k.pressKey("delete"); },
         "ab",
         {2, 0},
         "shouldChange 2+1 \"\"; changed \"ab\""},
        {"a selection deleted",
         "abcdef",
         {1, 3},
         [](TextField& f, Keyboard&, Recorder&) { f.deleteBackward(); },
         "aef",
         {1, 0},
         "shouldChange 1+3 \"\"; changed \"aef\""},
        {"nothing before the caret",
         "abc",
         {0, 0},
         [](TextField& f, Keyboard&, Recorder&) { f.deleteBackward(); },
         "abc",
         {0, 0},
         ""},
        {"a character of two units",
         "x\U0001F600",
         {3, 0},
         [](TextField& f, Keyboard&, Recorder&) { f.deleteBackward(); },
         "x",
         {1, 0},
         "shouldChange 1+2 \"\"; changed \"x\""},
        {"pasted over a selection, its line break a space",
         "5 mi",
         {2, 2},
         [](TextField& f, Keyboard&, Recorder&) {
             // The pasteboard holds "km\nh"; the line break arrives as a space, the pasted "km h"
             // replaces "mi" (2+2), and the caret lands after it at 6.
             Pasteboard::general()->setString("km\nh");
             f.paste();
         },
         "5 km h",
         {6, 0},
         "shouldChange 2+2 \"km h\"; changed \"5 km h\""},
        {"cut",
         "3 ft",
         {2, 2},
         [](TextField& f, Keyboard&, Recorder& r) {
             // The pasteboard is read after the cut returns, so its entry follows the change
             // notification in the log and shows the removed "ft".
             f.cut();
             r.note("pasteboard \"" + Pasteboard::general()->string().value_or("") + "\"");
         },
         "3 ",
         {2, 0},
         "shouldChange 2+2 \"\"; changed \"3 \"; pasteboard \"ft\""},
        {"vetoed by the delegate",
         "12",
         {2, 0},
         [](TextField&, Keyboard& k, Recorder& r) {
             // Set after the focus, so becoming first responder is unaffected; the typed "x" and
             // the delete key are both still asked, but neither changes the text or posts a
             // notification.
             r.allowChange = false;
             k.typeText("x");
             k.pressKey("delete");
         },
         "12",
         {2, 0},
         "shouldChange 2+0 \"x\"; shouldChange 1+1 \"\""},
        {"typed text that is not UTF-8",
         "12",
         {2, 0},
         [](TextField&, Keyboard& k, Recorder& r) { r.note(k.typeText("a\xFF") ? "typed" : "refused"); },
         "12",
         {2, 0},
         "refused"},
        {"the return key",
         "12",
         {1, 0},
         [](TextField&, Keyboard& k, Recorder&) { k.pressKey("return"); },
         "12",
         {1, 0},
         "shouldReturn"},
        {"set from code",
         "12",
         {0, 0},
         [](TextField& f, Keyboard&, Recorder&) { f.setText("9 kg"); },
         "9 kg",
         {4, 0},
         ""},
    };
    // Each case runs on its own field and Recorder, declared in that order, so the Recorder, which
    // refers to the field, is destroyed first at the end of the iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = field();
        Recorder recorder(*f);
        f->setDelegate(&recorder);
        // Focusing asks shouldBegin and then reports didBegin, checked before the log is cleared.
        ASSERT_TRUE(f->becomeFirstResponder());
        EXPECT_EQ(recorder.log, "shouldBegin; didBegin");
        // Text set from code is neither asked about nor posted, as the "set from code" case shows,
        // so this setup leaves only the focus entries in the log.
        f->setText(c.text);
        f->setSelectedRange(c.selection);
        recorder.log.clear();
        // The window's keyboard types into whichever field holds the focus, here this case's
        // field.
        c.edit(*f, *window_->keyboard(), recorder);
        EXPECT_EQ(f->text(), c.expected);
        EXPECT_EQ(f->selectedRange(), c.after);
        EXPECT_EQ(recorder.log, c.log);
        // Leaving the window ends the editing, which reports didEnd after whatever the edit
        // logged.
        f->removeFromSuperview();
        EXPECT_EQ(recorder.log, c.log + (c.log.empty() ? "" : "; ") + "didEnd");
    }
}

// A typed NUL once showed "10 km" while the field held "10 km\0 in miles", and other control characters
// were drawn as boxes; the field took any length though queries stop at a limit. Now control characters
// never go in (line breaks and tabs become spaces), the maximum length holds, and a refusal shakes the
// field and tells the delegate.
TEST_F(TextFieldTest, ControlCharactersNeverGoInAndTheMaximumLengthHolds) {
    // A maximum of 0 sets no limit: those cases end with texts of up to 14 characters.
    struct Case {
        const char* name;
        std::string text;
        TextRange selection;
        size_t maximum;
        std::function<void(TextField&, Keyboard&)> edit;
        std::string expected;
        bool refused;
    };
    // Returns an edit that puts the given text on the general pasteboard and pastes it; the text
    // is captured by value, so each case keeps its own.
    auto paste = [](std::string text) {
        return [text](TextField& f, Keyboard&) {
            Pasteboard::general()->setString(text);
            f.paste();
        };
    };
    auto type = [](std::string text) { return [text](TextField&, Keyboard& k) { k.typeText(text); }; };
    // Dropped characters leave the rest in place, so "\x1b[2J\x07" typed after "10 km" leaves
    // "[2J". The maximum counts each emoji as one: two after "ab" make 4, within a maximum of 4,
    // though they take 6 units. A typed run is cut at the room left ("abc" plus "defg" under 5
    // gives "abcde"), while a paste that does not fit is refused whole.
    const Case cases[] = {
        {"a typed NUL", "10 km", {5, 0}, 0, type(std::string(1, '\0')), "10 km", true},
        {"a typed escape and bell", "10 km", {5, 0}, 0, type("\x1b[2J\x07"), "10 km[2J", true},
        {"a control character pasted in a query",
         "",
         {0, 0},
         0,
         paste("10 km\x01 in miles"),
         "10 km in miles",
         true},
        {"a NUL typed in a query",
         "10 km in miles",
         {5, 0},
         0,
         type(std::string(1, '\0')),
         "10 km in miles",
         true},
        {"a next-line character (C1) and DEL",
         "",
         {0, 0},
         0,
         paste("a\xC2\x85"
               "b\x7F"
               "c"),
         "abc",
         true},
        {"a right-to-left override and an isolate pasted",
         "",
         {0, 0},
         0,
         paste("10 \u202Eelim\u202C \u2067km\u2069"),
         "10 elim km",
         true},
        {"an override in ill-formed text set from code",
         "",
         {0, 0},
         0,
         [](TextField& f, Keyboard&) { f.setText("a\xFF\u202Eb"); },
         "a\uFFFDb",
         false},
        {"line breaks and tabs become spaces",
         "",
         {0, 0},
         0,
         paste("10\tkm\r\nin\rmi\n"),
         "10 km in mi ",
         false},
        {"typing stops at the maximum", "abc", {3, 0}, 5, type("defg"), "abcde", true},
        {"nothing goes into a full field", "abcde", {2, 0}, 5, type("x"), "abcde", true},
        {"a selection makes room", "abcde", {1, 3}, 5, paste("xyz"), "axyze", false},
        // A paste cut short would be another text than the one copied.
        {"a paste longer than the room left goes in not at all",
         "ab",
         {2, 0},
         5,
         paste("cdefgh"),
         "ab",
         true},
        {"a paste that fills the room goes in", "ab", {2, 0}, 5, paste("cde"), "abcde", false},
        {"a character of two units is one",
         "ab",
         {2, 0},
         4,
         paste("\U0001F600\U0001F600"),
         "ab\U0001F600\U0001F600",
         false},
        {"text set from code is cut silently",
         "",
         {0, 0},
         3,
         [](TextField& f, Keyboard&) { f.setText("12\t345"); },
         "12 ",
         false},
    };
    // The starting text and the maximum are set before the Recorder exists, so this setup is never
    // logged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = field();
        f->setText(c.text);
        f->setMaximumLength(c.maximum);
        Recorder recorder(*f);
        f->setDelegate(&recorder);
        ASSERT_TRUE(f->becomeFirstResponder());
        f->setSelectedRange(c.selection);
        // Any animation left from the setup is removed, so a "refused" animation found afterwards
        // can only come from the edit.
        f->layer()->removeAllAnimations();
        recorder.log.clear();
        c.edit(*f, *window_->keyboard());
        EXPECT_EQ(f->text(), c.expected);
        // A refusal is checked two ways: the delegate's "refused" entry and the shake animation
        // stored under the key "refused" on the field's layer.
        EXPECT_EQ(recorder.log.find("refused") != std::string::npos, c.refused) << recorder.log;
        EXPECT_EQ(f->layer()->animationForKey("refused") != nullptr, c.refused);
        // With the delegate gone, ending the editing on removal reaches no Recorder; the Recorder
        // is destroyed at the end of the iteration.
        f->setDelegate(nullptr);
        f->removeFromSuperview();
    }
}

// The field is not editing here, so WhileEditing hides the button and Always shows it.
TEST_F(TextFieldTest, ClearButtonEmptiesTheFieldAndFocusesIt) {
    auto f = field();
    Recorder recorder(*f);
    f->setDelegate(&recorder);
    f->setClearButtonMode(TextFieldViewMode::WhileEditing);
    f->setText("5 kg");
    EXPECT_TRUE(f->clearButton().isHidden()) << "only while editing";
    f->setClearButtonMode(TextFieldViewMode::Always);
    EXPECT_FALSE(f->clearButton().isHidden());
    // Layout is flushed so the button's frame is final before it is converted to window
    // coordinates for the tap.
    Transaction::flush();
    const Rect button = f->clearButton().convertRectTo(f->clearButton().bounds(), nullptr);
    // The tap focuses the field, asking shouldBegin and reporting didBegin, and empties it with
    // one change notification.
    TouchSynthesizer(*window_).tap(button.center());
    EXPECT_EQ(f->text(), "");
    EXPECT_EQ(recorder.log, "shouldBegin; didBegin; changed \"\"");
    EXPECT_TRUE(f->clearButton().isHidden()) << "no text, no button";
}

TEST_F(TextFieldTest, KeyboardRisesAndGoesWithTheFocusOnEveryDevice) {
    struct Case {
        const char* device;
        const char* shown;  // the end frame in screen points
        Rect inWindow;
    };
    // Each case gives the end frame in screen points and the frame in window coordinates, which
    // sits at the bottom: 480 - 214 = 266 on a phone, 320 - 162 = 158 in phone landscape, and 768
    // - 352 = 416 in tablet landscape. The landscape screen frames have width and height swapped.
    const Case cases[] = {
        {"phone", "(0 266 320 214)", {0, 266, 320, 214}},
        {"phone,landscape-right", "(0 0 162 480)", {0, 158, 480, 162}},
        {"phone,landscape-left", "(158 0 162 480)", {0, 158, 480, 162}},
        {"phone,upside-down", "(0 0 320 214)", {0, 266, 320, 214}},
        {"none", "(0 266 320 214)", {0, 266, 320, 214}},
        {"tablet", "(0 760 768 264)", {0, 760, 768, 264}},
        {"tablet,landscape", "(0 0 352 1024)", {0, 416, 1024, 352}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The profile is chosen first, and this case builds a root and window of its own after it,
        // rather than using the fixture's window made before the profile was set.
        DeviceProfileScope device(*DeviceProfile::parse(c.device));
        auto root = View::create();
        Window window(root);
        auto f = TextField::create({10, 10, 100, 30});
        root->addSubview(f);
        // Created after the field, so the log holds only the notifications that focusing causes.
        KeyboardWatch watch;
        ASSERT_TRUE(f->becomeFirstResponder());
        // WillShow is posted while becomeFirstResponder runs, before any time passes, with the
        // 0.25-second slide.
        EXPECT_EQ(watch.take(), std::string("WillShow ") + c.shown + " 0.25s");
        EXPECT_EQ(window.keyboard()->frame(), c.inWindow);
        // At 0.2 seconds the slide has not ended; 0.1 seconds later it is past 0.25 seconds, and
        // DidShow arrives.
        runFor(0.2);
        EXPECT_EQ(watch.take(), "") << "still sliding";
        runFor(0.1);
        EXPECT_EQ(watch.take(), std::string("DidShow ") + c.shown + " 0.25s");
        EXPECT_TRUE(f->resignFirstResponder());
        EXPECT_NE(watch.take().find("WillHide"), std::string::npos);
        // 0.3 seconds covers the 0.25-second slide out, after which the keyboard is hidden.
        runFor(0.3);
        EXPECT_NE(watch.take().find("DidHide"), std::string::npos);
        EXPECT_TRUE(window.keyboard()->isHidden());
    }
}

TEST_F(TextFieldTest, KeyboardStaysUpWhileTheFocusMovesBetweenFields) {
    auto first = field({10, 10, 300, 30});
    auto second = field({10, 50, 300, 30});
    // These settings apply only once the second field takes the focus; while the first field holds
    // it, the keyboard shows letters and a "return" key.
    second->setReturnKeyType(ReturnKeyType::Done);
    second->setKeyboardType(KeyboardType::NumbersAndPunctuation);
    KeyboardWatch watch;
    ASSERT_TRUE(first->becomeFirstResponder());
    runFor(0.3);
    EXPECT_EQ(watch.take(), "WillShow (0 266 320 214) 0.25s; DidShow (0 266 320 214) 0.25s");
    Keyboard& keyboard = *window_->keyboard();
    EXPECT_EQ(keyboard.layout(), Keyboard::Layout::Letters);
    EXPECT_EQ(keyboard.returnKeyTitle(), "return");

    // Moving the focus between fields posts nothing: the keyboard stays up, and only its client,
    // layout and return key title follow the new field.
    ASSERT_TRUE(second->becomeFirstResponder());
    runFor(0.3);
    EXPECT_EQ(watch.take(), "") << "the keyboard never moved";
    EXPECT_EQ(keyboard.client(), second.get());
    EXPECT_EQ(keyboard.layout(), Keyboard::Layout::Numbers);
    EXPECT_EQ(keyboard.returnKeyTitle(), "Done");

    // Resigning and taking the focus again at once (to change the keyboard's type) slides it out and
    // back: the slide out is replaced before its end, so only the slide in is done.
    second->setKeyboardType(KeyboardType::Default);
    // WillHide gives an end frame at y 480, just below the screen, and no DidHide is posted
    // because the slide back in replaces the slide out.
    ASSERT_TRUE(second->resignFirstResponder());
    ASSERT_TRUE(second->becomeFirstResponder());
    runFor(0.3);
    EXPECT_EQ(
        watch.take(),
        "WillHide (0 480 320 214) 0.25s; WillShow (0 266 320 214) 0.25s; DidShow (0 266 320 214) 0.25s");
    // The type was set back to Default before resigning, so the keyboard returns to letters.
    EXPECT_EQ(keyboard.layout(), Keyboard::Layout::Letters);

    // A delegate that refuses keeps the field from editing and the keyboard where it is.
    Recorder recorder(*first);
    // With the refusal, becomeFirstResponder returns false and the second field keeps both the
    // focus and the keyboard.
    recorder.allowBegin = false;
    first->setDelegate(&recorder);
    EXPECT_FALSE(first->becomeFirstResponder());
    EXPECT_TRUE(second->isFirstResponder());
}

TEST_F(TextFieldTest, KeysTypeWithTheirClicksAndPhysicalTypingMakesNone) {
    auto f = field();
    ASSERT_TRUE(f->becomeFirstResponder());
    runFor(0.3);
    Keyboard& keyboard = *window_->keyboard();
    DeviceProfile& device = DeviceProfile::current();
    // The click count is read first and compared as a difference, since the device's count may
    // already hold clicks from before this test.
    const int clicks = device.inputClickCount();
    for (const char* key : {"shift", "h", "i", "space", "123", "3", "#+=", "€", "ABC", "k", "m"})
        EXPECT_TRUE(keyboard.pressKey(key)) << key;
    // Eleven presses give eleven clicks, mode keys included: shift capitalises only the next
    // letter, "123" and "#+=" switch to the pages holding "3" and "€", and "ABC" returns to
    // letters.
    EXPECT_EQ(f->text(), "Hi 3€km");
    EXPECT_EQ(device.inputClickCount(), clicks + 11);
    // A key not on the current page returns false and makes no click, as the unchanged count below
    // shows.
    EXPECT_FALSE(keyboard.pressKey("€")) << "not on the letters";
    // typeText stands for a physical keyboard: it accepts text no key shows, such as "é" and an
    // emoji, and makes no click.
    EXPECT_TRUE(keyboard.typeText(" é\U0001F600"));
    EXPECT_EQ(f->text(), "Hi 3€km é\U0001F600");
    EXPECT_EQ(device.inputClickCount(), clicks + 11);

    // A finger on a drawn key types it.
    Transaction::flush();
    // The flush lays the keys out, so each key's frame is valid for the lookup and for the tap
    // below.
    const auto q = std::find_if(keyboard.keys().begin(), keyboard.keys().end(),
                                [](const Keyboard::Key& k) { return k.name == "q"; });
    ASSERT_NE(q, keyboard.keys().end());
    // A finger on the key types and clicks just as pressKey does.
    TouchSynthesizer(*window_).tap(keyboard.convertRectTo(q->frame, nullptr).center());
    EXPECT_EQ(f->text(), "Hi 3€km é\U0001F600q");
    EXPECT_EQ(device.inputClickCount(), clicks + 12);

    // Touches elsewhere leave the focus; with it gone the keys type nothing.
    TouchSynthesizer(*window_).tap({5, 5});
    // A tap on empty space at (5, 5) leaves the focus on the field.
    EXPECT_TRUE(f->isFirstResponder());
    f->resignFirstResponder();
    // With no field focused, both the keys and typed text return false.
    EXPECT_FALSE(keyboard.pressKey("q"));
    EXPECT_FALSE(keyboard.typeText("q"));
}

TEST_F(TextFieldTest, TapPlacesTheCaretAndALongLineKeepsItInView) {
    auto f = field({10, 40, 200, 31});
    f->setText("1234567890");
    Transaction::flush();
    // caretOffsets gives the x of each caret position measured from the text's start, so the
    // fourth digit spans places[3] to places[4]; the tap adds the field's x of 10, and y 55 is
    // near its vertical middle.
    const std::vector<float> places = f->font().caretOffsets("1234567890");
    // A tap just right of the fourth digit's middle: the caret goes after it.
    TouchSynthesizer(*window_).tap({10 + (places[3] + places[4]) / 2 + 1, 55});
    EXPECT_TRUE(f->isEditing());
    EXPECT_EQ(f->selectedRange(), (TextRange{4, 0}));

    // Setting text puts the caret at its end, so the field scrolls to keep the caret inside its
    // 200 points.
    f->setText(std::string(200, 'w'));
    Transaction::flush();
    // The caret is taken to be the field layer's first sublayer.
    const Layer* caret = f->layer()->sublayers().front().get();
    EXPECT_FALSE(caret->isHidden());
    EXPECT_GE(caret->frame().minX(), 0);
    EXPECT_LE(caret->frame().maxX(), 200);
    EXPECT_GT(caret->frame().minX(), 150) << "at the right edge, the start scrolled out";
    // With false the caret goes to the line's start and the text scrolls back, so the caret sits
    // at x 0.
    f->moveCaretToEnd(false);
    Transaction::flush();
    EXPECT_EQ(caret->frame().minX(), 0);

    // Out of editing, a long line set from code shows from its start, as one set while editing shows
    // once the editing ends.
    for (bool editedFirst : {false, true}) {
        // Each pass makes a new field below the others; only the first 40 points of the two
        // renders are compared, where both must show "Start" at the left edge.
        auto other = field({10, 80, 200, 31});
        if (editedFirst) other->becomeFirstResponder();
        other->setText("Start " + std::string(200, 'w'));
        other->resignFirstResponder();
        auto start = field({10, 120, 200, 31});
        start->setText("Start");
        Transaction::flush();
        // Each layer is rendered alone at time 0 and scale 1, so pixels equal points and the
        // fields' places in the window do not matter.
        const Bitmap shown = render(*other->layer(), 0, 1), expected = render(*start->layer(), 0, 1);
        int differing = 0;
        // Counts the pixels that differ in the 40 by 31 point area.
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 31; ++y) differing += shown.pixel(x, y) == expected.pixel(x, y) ? 0 : 1;
        EXPECT_EQ(differing, 0) << (editedFirst ? "set while editing" : "set from code");
    }
}

// Typing 20,000 characters once took minutes: each key laid the whole line out again. A long line is now
// laid out again only around each edit, and must show just what a field given the same text shows:
// edits that join words, part them, and touch either end.
TEST_F(TextFieldTest, ALongLineEditedPieceByPieceShowsWhatAFreshFieldShows) {
    // The phrase is repeated until the text reaches 3000 bytes; it is ASCII, so bytes and UTF-16
    // units agree until the edits add "€" and an emoji.
    std::string text;
    while (text.size() < 3000) text += "12.5 km in miles, ";
    auto edited = field({10, 40, 300, 31});
    edited->setText(text);
    Transaction::flush();
    // Each edit selects length units starting at at, then types or presses delete; delete with a
    // selection removes just the selection.
    const struct {
        size_t at, length;
        const char* typed;  // nullptr: the delete key
    } edits[] = {
        {1500, 0, "7"},   {1000, 3, nullptr}, {904, 0, " "},     {1201, 1, "x"},
        {0, 0, "€ "},     {600, 0, "  "},     {601, 1, nullptr}, {2990, 20, "and \U0001F600 "},
        {1800, 400, "y"},
    };
    // A flush after each edit runs the layout for that edit alone, as happens between keys while
    // typing.
    for (const auto& edit : edits) {
        edited->setSelectedRange({edit.at, edit.length});
        if (edit.typed)
            edited->insertText(edit.typed);
        else
            edited->deleteBackward();
        Transaction::flush();
    }
    // The fresh field lays out the final text in one go and serves as the reference.
    auto fresh = field({10, 80, 300, 31});
    fresh->setText(edited->text());
    // Both fields go to the end and then to the same caret position, with a flush between, so they
    // reach it from the same place and scroll alike before their renders are compared.
    for (size_t at : {size_t{0}, size_t{700}, size_t{1510}, edited->utf16Text().size()}) {
        SCOPED_TRACE(at);
        for (auto& f : {edited, fresh}) {
            f->moveCaretToEnd(false);
            Transaction::flush();
            f->setSelectedRange({at, 0});
            Transaction::flush();
        }
        // The renders must match pixel for pixel, at the same time and scale.
        EXPECT_TRUE(render(*edited->layer(), mediaTime(), 1) == render(*fresh->layer(), mediaTime(), 1));
    }
    render(*edited->layer(), mediaTime(), 2).writePNG(uitest::outputPath("textfield-long-line.png"));

    // A tap finds the character under the finger in the scrolled line.
    const std::u16string& units = edited->utf16Text();
    // The caret is put at the first comma after unit 1510, and the tap lands 1 point right of the
    // caret's left edge, plus the field's x of 10; the tap must give back the same position.
    const size_t comma = units.find(u',', 1510);
    edited->setSelectedRange({comma, 0});
    Transaction::flush();
    const Layer* caret = edited->layer()->sublayers().front().get();
    TouchSynthesizer(*window_).tap({10 + caret->frame().minX() + 1, 55});
    EXPECT_EQ(edited->selectedRange(), (TextRange{comma, 0}));
}

// Sets up four differently styled fields and the keyboard in two appearances; the PNGs are for a
// person, and only a few pixels and the dump are checked.
TEST_F(TextFieldTest, FieldsAndKeyboardsAsAPersonSeesThem) {
    root_->setBackgroundColor(Color::white(0.85f));
    auto plain = field({10, 10, 300, 31});
    plain->setPlaceholder("Type a conversion");
    auto centred = field({10, 50, 300, 40});
    centred->setText("3 ft 4 in in cm");
    centred->setFont(Font::boldSystemFont(20));
    centred->setTextAlignment(TextAlignment::Center);
    centred->setContentVerticalAlignment(VerticalAlignment::Center);
    centred->setClearButtonMode(TextFieldViewMode::Always);
    centred->setBackgroundColor(Color::white(1));
    centred->layer()->setCornerRadius(12);
    centred->layer()->setBorderWidth(2);
    centred->layer()->setBorderColor(Color::white(0.7f));
    auto secret = field({10, 100, 300, 31});
    secret->setText("hunter2");
    secret->setSecureTextEntry(true);
    auto selected = field({10, 140, 300, 31});
    selected->setText("10 km in miles");
    selected->setReturnKeyType(ReturnKeyType::Done);
    ASSERT_TRUE(selected->becomeFirstResponder());
    // {9, 5} selects "miles" in "10 km in miles".
    selected->setSelectedRange({9, 5});
    runFor(0.3);
    // After 0.3 seconds the keyboard has finished its 0.25-second slide, so the snapshot shows it
    // in place.
    const Bitmap light = window_->snapshot();
    light.writePNG(uitest::outputPath("textfields-keyboard.png"));
    // The secure field's dump shows bullets, never the text.
    const std::string dump = dumpTree(*window_->layer(), mediaTime());
    EXPECT_EQ(dump.find("hunter2"), std::string::npos);
    EXPECT_NE(dump.find("\"•••••••\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Done\""), std::string::npos);
    // The keyboard's board is light grey-blue; the selection light blue.
    EXPECT_TRUE(uitest::near(light.pixel(2, 268), {158, 163, 176, 255}, 12))
        << uitest::show(light.pixel(2, 268));
    // The selection starts at the caret offset of unit 9; the pixel 2 points past it and 2 points
    // below the field's top at 140 must have the selection colour.
    const float from = selected->font().caretOffsets("10 km in miles")[9];
    EXPECT_TRUE(uitest::near(light.pixel(static_cast<int>(10 + from + 2), 142), {179, 204, 245, 255}, 3));

    // The new appearance and type take effect by resigning and focusing again, as with the
    // keyboard type change earlier; after 0.3 seconds the snapshot shows the new board.
    selected->setKeyboardAppearance(KeyboardAppearance::Alert);
    selected->setKeyboardType(KeyboardType::NumbersAndPunctuation);
    selected->resignFirstResponder();
    selected->becomeFirstResponder();
    runFor(0.3);
    const Bitmap dark = window_->snapshot();
    dark.writePNG(uitest::outputPath("textfields-keyboard-alert.png"));
    // The alert board is dark at the point where the light board's grey-blue was sampled, 2 points
    // below the keyboard's top at 266.
    EXPECT_LT(dark.pixel(2, 268).r, 60);
}
