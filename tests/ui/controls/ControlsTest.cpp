// The controls one by one: labels (shrinking, lines, sizes), buttons (per-state content, layout,
// pressed look), image views (content modes), switches and sliders (values, animation on the virtual
// clock) and the activity indicator; and a gallery of them all, drawn for a person to look at, whose
// dump carries the drawn text and the accessibility of each control.
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/ActivityIndicatorView.h"
#include "ui/controls/Button.h"
#include "ui/controls/ImageView.h"
#include "ui/controls/Label.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Switch.h"

#include <cmath>
#include <numbers>

using namespace platform::ui;
using uitest::near;
using uitest::show;

namespace {

class ControlsTest : public uitest::UiTest {
protected:
    // A white root background gives the drawn pictures a known colour behind their transparent
    // parts.
    void SetUp() override {
        root_ = View::create();
        window_ = std::make_unique<Window>(root_);
        root_->setBackgroundColor(Color::white(1));
    }
    // Flushes the pending transaction first so the latest view changes reach the layers. It then
    // renders the root layer at the given media time and scale, writes the result as
    // controls-<name>.png and returns it for pixel checks. Passing a later time samples running
    // animations at that moment.
    Bitmap draw(const std::string& name, double time = mediaTime(), float scale = 1) {
        Transaction::flush();
        Bitmap bitmap = render(*root_->layer(), time, scale);
        bitmap.writePNG(uitest::outputPath("controls-" + name + ".png"));
        return bitmap;
    }

    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
};

// A picture of the given size in points, filled with one colour at scale 1.
std::shared_ptr<Image> solid(Size size, const Color& color) {
    ImageContext ctx(size, 1);
    ctx.setFillColor(color);
    ctx.fillRect({{0, 0}, size});
    return ctx.image();
}

}  // namespace

TEST_F(ControlsTest, LabelShrinksToItsMinimumAndCentresItsText) {
    const std::string text = "1,234,567.89 kilometres";
    struct Case {
        float width;
        int lines;
        bool adjusts;
        float minimum;
    };
    // With adjustment on and a single line, the expected size is the font's fitting size for the
    // width, but never below the minimum: the 40-point case is held at 12 if the fit would be
    // smaller. Two lines or no adjustment keep the full 17.
    const Case cases[] = {
        {400, 1, true, 8}, {100, 1, true, 8}, {40, 1, true, 12}, {100, 2, true, 8}, {100, 1, false, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide, " + std::to_string(c.lines) + " lines");
        auto label = Label::create({0, 0, c.width, 60});
        label->setText(text);
        label->setNumberOfLines(c.lines);
        label->setAdjustsFontSizeToFitWidth(c.adjusts);
        label->setMinimumFontSize(c.minimum);
        root_->addSubview(label);
        Transaction::flush();
        const Font font = Font::systemFont(17);
        const float fitting = font.autofitSize(text, c.width);
        const float expected = c.adjusts && c.lines == 1 ? std::max(fitting, c.minimum) : 17;
        ASSERT_EQ(label->layer()->textRuns().size(), 1u);
        const TextRun& run = label->layer()->textRuns()[0];
        EXPECT_EQ(run.font.size, expected);
        // The text block is centred vertically and floored to a whole point: a measured height of
        // 21 in the 60-point label puts the run at floor(19.5) = 19.
        const float height =
            font.withSize(expected).measure(text, {c.width, 60}, label->lineBreakMode(), c.lines).height;
        EXPECT_EQ(run.origin.y, std::floor((60 - height) / 2));
        label->removeFromSuperview();
    }
}

TEST_F(ControlsTest, LabelSizesToItsText) {
    auto label = Label::create({5, 6, 100, 10});
    root_->addSubview(label);
    label->setText("A line that will need several lines at this width");
    const Font font = label->font();
    // On one line, sizeToFit takes the whole text width, rounded up, even past the 100 points the
    // label had.
    label->sizeToFit();
    EXPECT_EQ(label->frame(),
              (Rect{5, 6, std::ceil(font.measure(label->text()).width), std::ceil(font.lineHeight())}));
    label->setFrame({5, 6, 100, 10});
    label->setNumberOfLines(3);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    // With three word-wrapped lines, the height is three line heights rounded up and the width
    // stays within 100.
    label->sizeToFit();
    EXPECT_EQ(label->frame().size.height, std::ceil(3 * font.lineHeight()));
    EXPECT_LE(label->frame().size.width, 100);
    // A label is an element of static text that reads its text.
    EXPECT_EQ(label->describeElement(),
              "accessibility staticText \"" + label->text() + "\" frame=(5.00, 6.00, " +
                  std::to_string(static_cast<int>(label->frame().size.width)) + ".00, " +
                  std::to_string(static_cast<int>(label->frame().size.height)) + ".00)");
}

TEST_F(ControlsTest, ButtonContentFollowsItsState) {
    auto button = Button::create(ButtonType::Custom, {0, 0, 200, 44});
    button->setTitle("Send");
    button->setTitle("Sending", kControlStateHighlighted);
    button->setTitleColor(Color::white(1, 0.5f), kControlStateDisabled);
    struct Case {
        unsigned state;
        const char* title;
        float titleAlpha;
    };
    // Selected has no title or colour of its own and falls back to normal. Disabled alone has the
    // half-alpha colour, but disabled with selected is its own state and falls back to normal, not
    // to disabled.
    const Case cases[] = {{kControlStateNormal, "Send", 1},
                          {kControlStateHighlighted, "Sending", 1},
                          {kControlStateSelected, "Send", 1},
                          {kControlStateDisabled, "Send", 0.5f},
                          {kControlStateDisabled | kControlStateSelected, "Send", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(button->titleForState(c.state), c.title) << c.state;
        EXPECT_EQ(button->titleColorForState(c.state).alpha, c.titleAlpha) << c.state;
    }
    // Highlighting puts the highlighted title into titleLabel, and the accessibility label follows
    // it until one is set explicitly.
    button->setHighlighted(true);
    EXPECT_EQ(button->titleLabel().text(), "Sending");
    EXPECT_EQ(button->accessibilityLabel(), "Sending");
    button->setAccessibilityLabel("Send the message");
    EXPECT_EQ(button->accessibilityLabel(), "Send the message");
}

TEST_F(ControlsTest, ButtonPutsItsImageBeforeItsTitleAndDarkensItWhenPressed) {
    auto button = Button::create(ButtonType::Custom, {20, 20, 200, 44});
    const auto picture = solid({20, 10}, Color::white(1));
    button->setImage(picture);
    button->setTitle("Title");
    button->titleLabel().setFont(Font::boldSystemFont(15));
    button->setShowsTouchWhenHighlighted(true);
    root_->addSubview(button);
    Transaction::flush();
    // Layout is read after the flush: image and title sit side by side, the pair is centred on x
    // 100 of the 200-wide button, and the image is centred on y 22, half the button's 44 height.
    const Rect image = button->imageView().frame();
    const Rect title = button->titleLabel().frame();
    EXPECT_EQ(image.size, (Size{20, 10}));
    EXPECT_EQ(image.maxX(), title.minX());
    EXPECT_NEAR((image.minX() + title.maxX()) / 2, 100, 1);
    EXPECT_NEAR(image.midY(), 22, 0.5);

    root_->setBackgroundColor(Color::black());
    // Image frames are in button coordinates, so the button's origin (20, 20) is added, plus 2 to
    // land inside the picture.
    const Point inImage{20 + image.minX() + 2, 20 + image.minY() + 2};
    EXPECT_EQ(draw("button-normal").pixel(static_cast<int>(inImage.x), static_cast<int>(inImage.y)),
              (Rgba{255, 255, 255, 255}));
    button->setHighlighted(true);
    const Bitmap pressed = draw("button-pressed");
    const Rgba darker = pressed.pixel(static_cast<int>(inImage.x), static_cast<int>(inImage.y));
    // Pressed, the white picture is darkened to about 171 of 255.
    EXPECT_TRUE(near(darker, {171, 171, 171, 255}, 3)) << show(darker);
    // The glow under the finger lights the black around the centre.
    EXPECT_GT(pressed.pixel(120, 20 + 36).r, 40);
    EXPECT_EQ(button->imageForState(kControlStateNormal), picture);
}

TEST_F(ControlsTest, ButtonSizesToItsContent) {
    auto button = Button::create(ButtonType::Custom);
    // The expected size is the image's 20 width plus the title width, and the image's 30 height,
    // which the title does not exceed.
    button->setImage(solid({20, 30}, Color::black()));
    button->setTitle("OK");
    const Size title = button->titleLabel().sizeThatFits({});
    button->sizeToFit();
    EXPECT_EQ(button->frame().size, (Size{20 + title.width, 30}));
    // The 11 x 43 background raises the height to 43. Being narrower than image and title
    // together, it leaves the width alone.
    button->setBackgroundImage(solid({11, 43}, Color::black())->stretchable(5, 0));
    button->sizeToFit();
    EXPECT_EQ(button->frame().size, (Size{20 + title.width, 43}));
}

TEST_F(ControlsTest, ImageViewPlacesItsImageByContentMode) {
    // A 10 x 20 red picture in a 40 x 40 view at (0, 0).
    struct Case {
        ContentMode mode;
        Rect where;
    };
    // For the 10 x 20 picture, aspect fit scales by the smaller of 40/10 and 40/20, which is 2,
    // giving 20 x 40 centred at x 10. Aspect fill scales by the larger, 4, giving 40 x 80 centred
    // at y -20. Center, bottom-right and left keep 10 x 20 and place it at (15, 10), (30, 20) and
    // (0, 10).
    const Case cases[] = {
        {ContentMode::ScaleToFill, {0, 0, 40, 40}},       {ContentMode::ScaleAspectFit, {10, 0, 20, 40}},
        {ContentMode::ScaleAspectFill, {0, -20, 40, 80}}, {ContentMode::Center, {15, 10, 10, 20}},
        {ContentMode::BottomRight, {30, 20, 10, 20}},     {ContentMode::Left, {0, 10, 10, 20}},
    };
    // Made from an image, the view takes the image's size as its frame.
    auto view = ImageView::create(solid({10, 20}, Color::rgba(1, 0, 0)));
    EXPECT_EQ(view->frame(), (Rect{0, 0, 10, 20}));
    view->setFrame({0, 0, 40, 40});
    root_->addSubview(view);
    for (const Case& c : cases) {
        view->setContentMode(c.mode);
        const Bitmap bitmap = draw("imageview-" + std::to_string(static_cast<int>(c.mode)));
        // Every fourth pixel from 1 is checked at its centre. Red pixels have green 0 while the
        // white background has full green, so g == 0 marks the picture.
        for (int y = 1; y < 40; y += 4) {
            for (int x = 1; x < 40; x += 4) {
                const bool inside = c.where.contains({x + 0.5f, y + 0.5f});
                EXPECT_EQ(bitmap.pixel(x, y).g == 0, inside)
                    << "mode " << static_cast<int>(c.mode) << " at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(ControlsTest, SwitchSlidesOnTheAnimationClock) {
    auto toggle = Switch::create({10, 10});
    root_->addSubview(toggle);
    // Sampled before the tap, the off side at (20, 23) is light.
    const Rgba offSide = draw("switch-off").pixel(20, 23);
    TouchSynthesizer(*window_).tap({30, 23});
    ASSERT_TRUE(toggle->isOn());
    // Animation times are measured from the tap, so the drawings below sample the slide at 0.1
    // seconds and at its full duration.
    const double tapped = mediaTime();
    // Part way the knob is near the middle; at the end the blue "on" side shows at the left.
    const Bitmap halfway = draw("switch-halfway", tapped + 0.1);
    const Bitmap on = draw("switch-on", tapped + Switch::kAnimationDuration);
    EXPECT_GT(offSide.r, 200) << show(offSide);
    EXPECT_LT(on.pixel(20, 23).r, 100) << show(on.pixel(20, 23));
    EXPECT_GT(on.pixel(20, 23).b, 200) << show(on.pixel(20, 23));
    EXPECT_GT(halfway.pixel(57, 23).r, 180) << "the knob crosses the middle: " << show(halfway.pixel(57, 23));
    // An on switch reports the accessibility value "1".
    EXPECT_EQ(toggle->accessibilityValue(), "1");
}

TEST_F(ControlsTest, SliderFollowsADragOfItsThumb) {
    struct Case {
        bool continuous;
        float from;   // x where the finger comes down
        float to;     // and where it lifts
        float value;  // afterwards
        int changes;  // value changed events
    };
    // A 223-point slider: the thumb's centre travels 200 points, from x 11.5 to 211.5.
    const Case cases[] = {
        {true, 11.5f, 111.5f, 0.5f, 5},  // one per move
        {false, 11.5f, 111.5f, 0.5f, 1},
        {true, 11.5f, 400, 1, 3},  // the last moves are held at the end: no change
        {true, 150, 200, 0, 0},    // not on the thumb
    };
    // The thumb maps x to value as (x - 11.5) / 200, so lifting at 111.5 gives 0.5. From 11.5 to
    // 111.5, each 20-point move changes the value: five events when continuous, one at the end
    // when not. Towards 400, the moves land at 89.2, 166.9, 244.6, 322.3 and 400, and the last two
    // stay clamped at 1, so there are three events. A finger at 150 misses the thumb, which sits
    // at 11.5 for value 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        auto slider = Slider::create({0, 100, 223, Slider::kHeight});
        slider->setContinuous(c.continuous);
        root_->addSubview(slider);
        int changes = 0;
        // Each case builds its own slider, so this counter sees only that case's events.
        slider->addTarget(nullptr, kControlEventValueChanged, [&](Control&) { ++changes; });
        TouchSynthesizer touches(*window_);
        touches.down(1, {c.from, 111});
        // Move i goes i fifths of the way from from to to.
        for (int i = 1; i <= 5; ++i) touches.move(1, {c.from + (c.to - c.from) * i / 5, 111});
        touches.up(1, {c.to, 111});
        EXPECT_NEAR(slider->value(), c.value, 1e-5);
        EXPECT_EQ(changes, c.changes);
        slider->removeFromSuperview();
    }
}

TEST_F(ControlsTest, SliderValueStaysInItsRangeAndMovesWhenAsked) {
    auto slider = Slider::create({0, 0, 223, Slider::kHeight});
    // With a range of 10 to 20, 25 is clamped to 20 and NaN is ignored. The value stays 20,
    // reported as 100% of the range.
    slider->setMinimumValue(10);
    slider->setMaximumValue(20);
    slider->setValue(25);
    EXPECT_EQ(slider->value(), 20);
    slider->setValue(NAN);
    EXPECT_EQ(slider->value(), 20);
    EXPECT_EQ(slider->accessibilityValue(), "100%");
    root_->addSubview(slider);
    Transaction::flush();
    // Animated: the start time is taken just before the flush that commits the animation.
    slider->setValue(15, true);
    const double start = mediaTime();
    Transaction::flush();
    // Half way through the animation the thumb is between its two places.
    const Bitmap half = draw("slider-moving", start + Slider::kAnimationDuration / 2);
    const Bitmap done = draw("slider-moved", start + Slider::kAnimationDuration);
    // The thumb goes from 211.5 to 111.5: half way the blue track still reaches 161.5.
    EXPECT_EQ(slider->thumbRect().midX(), 111.5f);
    // At x 140 the half-way track is still blue. At the end, x 140 is past the thumb and light.
    EXPECT_LT(half.pixel(140, 11).r, 100) << show(half.pixel(140, 11));
    EXPECT_GT(done.pixel(140, 11).r, 200) << show(done.pixel(140, 11));
}

TEST_F(ControlsTest, ActivityIndicatorTurnsInTwelfthsWhileAnimating) {
    struct Case {
        ActivityIndicatorViewStyle style;
        float side;
    };
    for (const Case& c : {Case{ActivityIndicatorViewStyle::WhiteLarge, 37},
                          {ActivityIndicatorViewStyle::White, 20},
                          {ActivityIndicatorViewStyle::Gray, 20}}) {
        // The large style is 37 points square, the other two 20.
        EXPECT_EQ(ActivityIndicatorView::create(c.style)->frame().size, (Size{c.side, c.side}));
    }
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Gray);
    root_->addSubview(spinner);
    // Hidden while stopped and shown by startAnimating.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    Transaction::flush();
    const double start = mediaTime();
    const Layer& spokes = *spinner->layer()->sublayers().at(0);
    for (double t : {0.0, 0.05, 0.1, 0.49, 1.02}) {
        // One turn a second in twelve jumps of pi/6: t 0.49 gives floor(5.88) = 5 steps, 0.05
        // gives 0, 0.1 gives 1, and 1.02 wraps round to 0.
        const double steps = std::floor(std::fmod(t, 1.0) * 12);
        EXPECT_NEAR(spokes.presentationState(start + t).transform.rotation, steps * std::numbers::pi / 6,
                    1e-9)
            << t;
    }
    // Stopping hides it again and resets the rotation. With hidesWhenStopped off, it shows while
    // stopped.
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spokes.presentationState(start + 0.5).transform.rotation, 0);
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
}

// Builds one of each control and draws them at scale 2 for a person to look at. It then searches
// the layer-tree dump for each control's text and accessibility line.
TEST_F(ControlsTest, GalleryDumpCarriesTextAndAccessibility) {
    root_->setBackgroundColor(Color::white(0.85f));
    auto label = Label::create({10, 10, 140, 24});
    label->setText("Label");
    label->setShadowColor(Color::white(1));
    label->setShadowOffset({0, 1});
    auto rounded = Button::create(ButtonType::RoundedRect, {10, 44, 140, 37});
    rounded->setTitle("Rounded");
    auto pressed = Button::create(ButtonType::RoundedRect, {160, 44, 140, 37});
    pressed->setTitle("Pressed");
    pressed->setHighlighted(true);
    auto off = Switch::create({10, 92});
    auto on = Switch::create({160, 92});
    on->setOn(true);
    auto slider = Slider::create({10, 130, 290, Slider::kHeight});
    // At 0.3 the slider reads 30% in the dump.
    slider->setValue(0.3f);
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Gray);
    spinner->setCenter({30, 180});
    spinner->startAnimating();
    auto large = ActivityIndicatorView::create(ActivityIndicatorViewStyle::WhiteLarge);
    large->setCenter({90, 180});
    large->setBackgroundColor(Color::white(0.3f));
    large->startAnimating();
    for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
             label, rounded, pressed, off, on, slider, spinner, large}) {
        root_->addSubview(view);
    }
    draw("gallery", mediaTime(), 2);
    const std::string dump = dumpTree(*root_->layer(), mediaTime());
    // The "ON" text and the button element with value "1" come from the switches. The slider is
    // adjustable, and the spinners read "In progress" as updatesFrequently.
    for (const char* expected :
         {"text \"Label\" font=DejaVu Sans 17.00", "accessibility staticText \"Label\"",
          "text \"Rounded\" font=DejaVu Sans bold 15.00", "accessibility button \"Rounded\"",
          "text \"ON\" font=DejaVu Sans bold 16.00", "accessibility button \"\" value=\"1\"",
          "accessibility adjustable \"\" value=\"30%\"", "accessibility updatesFrequently \"In progress\""}) {
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    }
}
