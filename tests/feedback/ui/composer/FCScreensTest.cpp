// The pictures a person sees of the composer and the sketch editor, kept in test-output/ui/ and
// compared with their references: the composer with two pictures and a voice note on the keyboard's
// toolbar while the next note records (its panel counting), and the sketch with three strokes, then
// dimmed for panning.
#include "ComposerTesting.h"

#include "ui/Window.h"

using namespace composertest;

namespace {

// Adds nothing to ComposerTest; each picture comes from its snapshot and reference comparison.
class FCScreens : public ComposerTest {};

TEST_F(FCScreens, ComposerWithTwoPicturesAVoiceNoteAndTheCountdown) {
    FCViewController& composer = open();
    composer.descriptionField().insertText("The converter shows 3 ft as 0.91 m, but the ruler stops at 0.9.");
    composer.addImageAttachmentItem(*plain(300, 200, Color::rgba(0.2f, 0.5f, 0.9f)));
    // Starts the first voice note; the next addVoice, two seconds later, stops it and attaches it.
    composer.addVoice();
    settle(2);
    composer.addVoice();
    settle();
    ImageContext ctx({120, 120}, 1);
    ctx.setFillColor(Color::rgba(0.95f, 0.8f, 0.2f));
    ctx.fillRect({0, 0, 120, 120});
    ctx.setFillColor(Color::rgba(0.8f, 0.1f, 0.1f));
    ctx.fillRect({30, 30, 60, 60});
    composer.addImageAttachmentItem(*ctx.image());
    // Starts another note and leaves it recording, so the countdown panel shows in the picture;
    // only the finished note counts among the three attachments.
    composer.addVoice();
    settle(4);
    ASSERT_EQ(composer.attachments().size(), 3u);
    EXPECT_FALSE(composer.countdownView().isHidden());
    expectMatchesReference(snapshot("feedback-composer.png"), "composer");
}

TEST_F(FCScreens, SketchWithThreeStrokesThenDimmedForPanning) {
    FCViewController& composer = open();
    ImageContext ctx({320, 300}, 1);
    ctx.drawLinearGradient(Gradient({Color::rgba(0.85f, 0.9f, 1), Color::rgba(0.5f, 0.6f, 0.8f)}), {0, 0},
                           {0, 300});
    ctx.setFillColor(Color::white(1));
    ctx.fillRect({40, 60, 240, 120});
    composer.addImageAttachmentItem(*ctx.image());
    // Item 0 is the newest attachment's button, the picture just added; tapping it opens the
    // sketch editor on that picture.
    static_cast<Button&>(*composer.toolbar().items().at(0)->customView())
        .sendActionsForControlEvents(kControlEventTouchUpInside);
    settle();
    FCSketchViewController* editor = composer.sketchController();
    ASSERT_TRUE(editor);
    Window& window = app_.keyWindow();
    int id = 1;
    // Points are in the editor's container and converted to window points; each stroke gets its
    // own touch id and a half-second pause so it stays a separate line.
    const std::vector<std::vector<Point>> strokes = {{{50, 80}, {120, 70}, {200, 90}, {270, 80}},
                                                     {{60, 150}, {160, 170}, {260, 150}},
                                                     {{150, 200}, {170, 240}, {140, 260}, {160, 280}}};
    for (const auto& points : strokes) {
        for (size_t i = 0; i < points.size(); ++i)
            window.sendTouches({{id, i == 0 ? TouchPhase::Began : TouchPhase::Moved,
                                 editor->mainView().convertPointTo(points[i], nullptr)}});
        window.sendTouches(
            {{id, TouchPhase::Ended, editor->mainView().convertPointTo(points.back(), nullptr)}});
        ++id;
        settle(0.5);
    }
    expectMatchesReference(snapshot("feedback-sketch.png"), "sketch");

    // Two taps 0.1 s apart at one point make a double tap, which switches the editor to panning
    // and dims the drawing.
    for (int tap = 0; tap < 2; ++tap) {
        const Point p = editor->mainView().convertPointTo({300, 20}, nullptr);
        window.sendTouches({{id, TouchPhase::Began, p}});
        window.sendTouches({{id, TouchPhase::Ended, p}});
        ++id;
        settle(0.1);
    }
    // Lets the dimming finish before the picture is taken.
    settle(1);
    ASSERT_TRUE(editor->scrollView().scrollOn());
    expectMatchesReference(snapshot("feedback-sketch-panning.png"), "sketch-panning");
}

}  // namespace
