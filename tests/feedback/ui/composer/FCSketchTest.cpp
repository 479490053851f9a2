// The sketch editor: the stroke model's undo and redo (a tap-only line counts but draws nothing),
// lines read from their JSON form, and the editor opened from a picture of the composer, drawn on
// with real touches: a double tap switches to panning (dimmed) until the next single touch, Done
// gives the picture back with the strokes at its pixel size, transparent parts over black, and the
// trash removes the picture.
#include "ComposerTesting.h"

#include "ui/GestureRecognizer.h"
#include "ui/Window.h"

using namespace composertest;

namespace {

// The path a renderer makes of the sketch, as text: "M x y" and "L x y" per element.
std::string rendered(const FCSketch& sketch) {
    PathBuilder builder;
    SketchRenderer renderer(builder);
    sketch.visitPoints(renderer);
    const Path path = builder.build();
    std::string text;
    for (const auto& element : path.elements()) {
        text += element.type == Path::ElementType::MoveTo ? "M" : "L";
        text += std::to_string(static_cast<int>(element.values[0])) + "," +
                std::to_string(static_cast<int>(element.values[1])) + " ";
    }
    return text;
}

TEST(FCSketchModel, UndoRedoAndTapOnlyLines) {
    FCSketch sketch;
    sketch.undo();
    sketch.redo();
    EXPECT_TRUE(sketch.lines().empty()) << "undo on an empty sketch does nothing";
    for (float y : {10.0f, 20.0f, 30.0f}) {
        sketch.startLineAt({0, y});
        sketch.addPoint({5, y});
    }
    sketch.undo();
    sketch.undo();
    sketch.redo();
    EXPECT_EQ(rendered(sketch), "M0,10 L0,10 L5,10 M0,20 L0,20 L5,20 ");
    ASSERT_EQ(sketch.undoHistory().size(), 1u);
    EXPECT_EQ(sketch.undoHistory()[0].points().front().y, 30) << "the third stays in the history";

    // A tap is a line of one point: nothing drawn, but undo takes it first.
    sketch.startLineAt({7, 7});
    EXPECT_EQ(rendered(sketch), "M0,10 L0,10 L5,10 M0,20 L0,20 L5,20 M7,7 ");
    sketch.undo();
    EXPECT_EQ(sketch.lines().size(), 2u);
    // A redo after a new stroke puts the undone lines back on top of it.
    sketch.startLineAt({1, 1});
    sketch.redo();
    EXPECT_EQ(sketch.lines().back().points().front(), (Point{7, 7}));
    sketch.clear();
    EXPECT_TRUE(sketch.lines().empty());
    EXPECT_TRUE(sketch.undoHistory().empty());
}

TEST(FCSketchModel, LinesFromJson) {
    using platform::Value;
    const Value::Dictionary json{
        {"lines",
         Value(Value::Array{Value(Value::Array{Value("3,4"), Value("10,-2"), Value(5), Value("x,7")}),
                            Value("not a line"), Value(Value::Array{Value("8")})})},
        {"colour", Value("red")}};
    const FCSketch sketch = FCSketch::initWithJson(json);
    ASSERT_EQ(sketch.lines().size(), 2u);
    EXPECT_EQ(sketch.lines()[0].points(), (std::vector<Point>{{3, 4}, {10, -2}, {0, 0}}));
    EXPECT_EQ(sketch.lines()[1].points(), (std::vector<Point>{{8, 0}}));
    EXPECT_TRUE(FCSketch::initWithJson({{"lines", Value("none")}}).lines().empty());
}

class FCSketchEditorTest : public ComposerTest {
protected:
    // Opens the editor on a picture attached to the composer.
    FCSketchViewController& edit(const Image& picture) {
        composer_ = &open();
        composer_->addImageAttachmentItem(picture);
        static_cast<Button&>(*composer_->toolbar().items().at(0)->customView())
            .sendActionsForControlEvents(kControlEventTouchUpInside);
        settle();
        EXPECT_TRUE(composer_->sketchController());
        return *composer_->sketchController();
    }
    // One finger through these points of the container, in window points; then a pause so the next
    // touch is a touch of its own.
    void stroke(FCSketchViewController& editor, std::vector<Point> points, int id = 1) {
        Window& window = app_.keyWindow();
        const View& container = editor.mainView();
        for (size_t i = 0; i < points.size(); ++i) {
            const TouchPhase phase = i == 0 ? TouchPhase::Began : TouchPhase::Moved;
            window.sendTouches({{id, phase, container.convertPointTo(points[i], nullptr)}});
        }
        window.sendTouches({{id, TouchPhase::Ended, container.convertPointTo(points.back(), nullptr)}});
        settle(0.5);
    }
    void doubleTap(FCSketchViewController& editor, Point at) {
        Window& window = app_.keyWindow();
        const Point p = editor.mainView().convertPointTo(at, nullptr);
        window.sendTouches({{1, TouchPhase::Began, p}});
        window.sendTouches({{1, TouchPhase::Ended, p}});
        settle(0.1);
        window.sendTouches({{2, TouchPhase::Began, p}});
        window.sendTouches({{2, TouchPhase::Ended, p}});
        settle(0.6);
    }

    FCViewController* composer_ = nullptr;
};

TEST_F(FCSketchEditorTest, FingersDrawADoubleTapPansAndDoneReturnsThePictureWithItsStrokes) {
    FCSketchViewController& editor = edit(*plain(200, 150, Color::white(1)));
    EXPECT_FALSE(editor.scrollView().scrollOn()) << "the editor opens for drawing";
    EXPECT_EQ(editor.scrollView().zoomScale(), 1);
    stroke(editor, {{20, 20}, {100, 20}, {180, 20}});
    stroke(editor, {{20, 75}, {180, 75}});
    stroke(editor, {{50, 120}});  // a tap: a line of one point
    EXPECT_EQ(editor.mainView().sketch()->lines().size(), 3u);

    doubleTap(editor, {100, 100});
    EXPECT_TRUE(editor.scrollView().scrollOn());
    EXPECT_TRUE(editor.scrollView().isScrollEnabled());
    EXPECT_FLOAT_EQ(editor.mainView().alpha(), 0.5f) << "dimmed while panning";
    EXPECT_EQ(editor.mainView().sketch()->lines().size(), 4u) << "only the first tap of the two draws";

    stroke(editor, {{20, 130}, {180, 130}});
    EXPECT_FALSE(editor.scrollView().scrollOn());
    EXPECT_FLOAT_EQ(editor.mainView().alpha(), 1.0f);
    editor.undoAction();
    editor.undoAction();
    editor.redoAction();
    EXPECT_EQ(editor.mainView().sketch()->lines().size(), 4u);

    editor.doneAction();
    settle();
    EXPECT_FALSE(composer_->sketchController());
    ASSERT_EQ(composer_->attachments().size(), 1u);
    const auto annotated = pictureOf(composer_->attachments()[0]);
    ASSERT_TRUE(annotated);
    EXPECT_EQ(annotated->pixelWidth(), 200);
    EXPECT_EQ(annotated->pixelHeight(), 150);
    const Rgba stroked = annotated->pixel(100, 20);
    EXPECT_EQ(stroked.r, 255);
    EXPECT_LT(stroked.g, 100) << "red over white";
    EXPECT_EQ(annotated->pixel(100, 130), (Rgba{255, 255, 255, 255})) << "the undone stroke is not drawn";
    EXPECT_EQ(annotated->pixel(100, 100), (Rgba{255, 255, 255, 255}));
}

TEST_F(FCSketchEditorTest, DoneWithNoStrokesGivesThePictureOverBlackAndTheTrashRemovesIt) {
    // Half transparent, half blue.
    ImageContext ctx({60, 40}, 1);
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect({0, 0, 30, 40});
    FCSketchViewController& editor = edit(*ctx.image());
    editor.doneAction();
    settle();
    const auto back = pictureOf(composer_->attachments().at(0));
    EXPECT_EQ(back->pixelWidth(), 60);
    EXPECT_EQ(back->pixelHeight(), 40);
    EXPECT_EQ(back->pixel(10, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(back->pixel(50, 10), (Rgba{0, 0, 0, 255})) << "transparent parts over black";

    static_cast<Button&>(*composer_->toolbar().items().at(0)->customView())
        .sendActionsForControlEvents(kControlEventTouchUpInside);
    settle();
    ASSERT_TRUE(composer_->sketchController());
    composer_->sketchController()->deleteAction();
    settle();
    EXPECT_TRUE(composer_->attachments().empty());
    EXPECT_EQ(navigation_->modalViewController(), nullptr);
}

TEST_F(FCSketchEditorTest, ZoomStaysWithinItsLimitsAndTheContentFollows) {
    FCSketchViewController& editor = edit(*plain(200, 150, Color::white(1)));
    const struct { float asked, taken; } cases[] = {{2, 2}, {20, 8}, {0.1f, 0.5f}, {1, 1}};
    for (const auto& c : cases) {
        editor.scrollView().setZoomScale(c.asked, true);
        settle(0.5);
        EXPECT_EQ(editor.scrollView().zoomScale(), c.taken);
        EXPECT_EQ(editor.scrollView().contentSize(), (Size{200 * c.taken, 150 * c.taken}));
        const Point corner = editor.mainView().convertPointTo({0, 0}, &editor.scrollView());
        EXPECT_NEAR(corner.x, 0, 1e-3);
        EXPECT_NEAR(corner.y, 0, 1e-3);
    }
}

}  // namespace
