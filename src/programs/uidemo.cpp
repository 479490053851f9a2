// uidemo: a scene that uses every part of the interface layer — layers of each kind, contents, pattern
// colours, masks, rounded clipping, borders, shadows, text, arcs, basic and keyframe animations
// (repeating, autoreversing, cumulative, held at their end), implicit animations, a transaction
// completion, a display link, gestures, the accelerometer and the device's orientation.
//   uidemo png OUT [--time T] [--turns N] [--dump FILE]
//                               draws the scene as it stands T seconds (default 0.5) after it was built,
//                               in virtual time, into the PNG file OUT (the same bytes on every run), with
//                               the device turned N quarter turns once built, as ctrl + o turns it, and
//                               its layer tree as text into FILE
//   uidemo window               shows the scene in a window: drag, tap, swipe or ctrl + wheel on the pad,
//                               ctrl + arrow keys tilt the bubble, ctrl + o turns the device,
//                               ctrl + q closes
//   uidemo controls png OUT ..., uidemo controls window
//                               the same for a scene of every control in its states (a tap on a text
//                               field raises the keyboard)
//   uidemo mail OUT             opens the mail sheet with a conversion, draws it into the PNG file OUT,
//                               taps Send and prints the message file it left in the outbox
//   uidemo scenario FILE --out DIR [--golden DIR] [--window]
//                               plays a scenario (ui/present/Scenario.h) over the presentation scenes: a
//                               navigation stack whose first screen opens a sheet, a pop-over and an
//                               alert, pushes a second screen, and has a text field and a table;
//                               snapshots and dumps go to DIR
//   uidemo present              the presentation scenes in a window
// QV_DEVICE chooses the device (for example "phone@2x,landscape"). Exit status 0, 1 when the PNG or
// the window cannot be made, 2 for a bad command line.
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "ui/Accelerometer.h"
#include "ui/DeviceProfile.h"
#include "ui/DisplayLink.h"
#include "ui/GestureRecognizer.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Layer.h"
#include "ui/Render.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/controls/ActivityIndicatorView.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/NavigationBar.h"
#include "ui/controls/PickerView.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Switch.h"
#include "ui/controls/TableView.h"
#include "ui/controls/TableViewCell.h"
#include "ui/controls/TextField.h"
#include "ui/controls/Toolbar.h"
#include "ui/present/ActionSheet.h"
#include "ui/present/AlertPresenter.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"
#include "ui/services/MailComposeViewController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace platform::ui;
using platform::Clock;
using platform::RunLoop;

namespace {

constexpr double kPi = std::numbers::pi;

// An opaque colour from red, green and blue.
Color rgb(float r, float g, float b) {
    return Color::rgba(r, g, b, 1);
}

// A small picture drawn in code: a disc with a highlight and a label.
std::shared_ptr<Image> makePicture() {
    // A 64 x 64 picture: a blue ground, a yellow disc of radius 22 at the centre, a
    // half-transparent white highlight of radius 7 up and to the left, and the label across the
    // bottom 16 points.
    ImageContext ctx({64, 64}, 2);
    ctx.setFillColor(rgb(0.15f, 0.35f, 0.7f));
    ctx.fillRect({0, 0, 64, 64});
    ctx.setFillColor(rgb(0.95f, 0.75f, 0.2f));
    ctx.fillPath(PathBuilder().arc({32, 32}, 22, 0, 2 * kPi, false).close().build());
    ctx.setFillColor(Color::white(1, 0.6f));
    ctx.fillPath(PathBuilder().arc({25, 24}, 7, 0, 2 * kPi, false).close().build());
    ctx.drawText("IMG", {0, 44, 64, 16}, Font::boldSystemFont(11), Color::white(1), TextAlignment::Center);
    return ctx.image();
}

// A checker tile for a pattern colour.
std::shared_ptr<Image> makeChecker() {
    // An 8 x 8 tile, pale with dark red 4 x 4 squares at the top left and bottom right, which
    // repeats as a checkerboard.
    ImageContext ctx({8, 8}, 1);
    ctx.setFillColor(rgb(0.85f, 0.85f, 0.8f));
    ctx.fillRect({0, 0, 8, 8});
    ctx.setFillColor(rgb(0.55f, 0.2f, 0.25f));
    ctx.fillRect({0, 0, 4, 4});
    ctx.fillRect({4, 4, 4, 4});
    return ctx.image();
}

std::shared_ptr<TextLayer> label(const std::string& text, float size, const Rect& frame,
                                 TextAlignment alignment = TextAlignment::Left) {
    // A text layer in the scene's pale text colour at the given size, frame and alignment.
    auto layer = TextLayer::create();
    layer->setString(text);
    layer->setFontSize(size);
    layer->setForegroundColor(rgb(0.9f, 0.92f, 0.95f));
    layer->setAlignment(alignment);
    layer->setFrame(frame);
    return layer;
}

// A ring sector from angle 0 to angle (radians), with the arc flag as the platform's.
Path sector(float size, double angle, bool clockwise) {
    // The outer arc of radius size / 2 runs from 0 to angle, then the inner arc, 8 points smaller,
    // runs back from angle to 0 with the flag reversed, and closing joins them into a band 8
    // points thick: for size 64 the radii are 32 and 24.
    const Point c{size / 2, size / 2};
    return PathBuilder()
        .arc(c, size / 2, 0, angle, clockwise)
        .arc(c, size / 2 - 8, angle, 0, !clockwise)
        .close()
        .build();
}

// A named, empty layer at frame, used as the group of one row of the scene or as a coloured tile.
std::shared_ptr<Layer> tile(const Rect& frame, const std::string& name) {
    auto layer = Layer::create();
    layer->setName(name);
    layer->setFrame(frame);
    return layer;
}

// The gesture pad: tap changes the knob's colour (an implicit animation), pan drags it, pinch scales
// it, a swipe flips the stripe; the last gesture is written below.
class PadView : public View, public GestureRecognizerDelegate {
public:
    explicit PadView(const Rect& frame) : View(frame) {}

    // Sets up the pad's look, stripe, knob and status line, then its four recognisers; the knob
    // gets its place and the stripe and status line their frames only in layoutSubviews.
    void build() {
        setBackgroundColor(rgb(0.16f, 0.18f, 0.22f));
        layer()->setCornerRadius(12);
        layer()->setBorderWidth(1);
        layer()->setBorderColor(rgb(0.4f, 0.45f, 0.5f));
        setClipsToBounds(true);
        // Zero height until layoutSubviews stretches it over the pad's full height on the left or
        // right edge.
        stripe_ = tile({0, 0, 6, 0}, "stripe");
        stripe_->setBackgroundColor(rgb(0.3f, 0.7f, 0.4f));
        layer()->addSublayer(stripe_);
        knob_ = Layer::create();
        knob_->setName("knob");
        // Only the knob's size is set here; its position comes from layoutSubviews.
        knob_->setBounds({0, 0, 44, 44});
        knob_->setCornerRadius(22);
        knob_->setBackgroundColor(kColors[0]);
        knob_->setShadowOpacity(0.5f);
        knob_->setShadowOffset({0, 3});
        layer()->addSublayer(knob_);
        status_ = label("tap, drag, swipe or pinch", 11, {10, 0, 0, 16});
        layer()->addSublayer(status_);

        auto tap = std::make_shared<TapGestureRecognizer>();
        // Each tap moves to the next of the four colours, from 3 back to 0; the colour is set
        // outside a transaction, so it changes with the layer's implicit animation.
        tap->addTarget([this](GestureRecognizer&) {
            colour_ = (colour_ + 1) % 4;
            knob_->setBackgroundColor(kColors[colour_]);
            say("tap");
        });
        auto pan = std::make_shared<PanGestureRecognizer>();
        // The translation since the last call is added to the knob and then reset to zero, so each
        // call moves the knob by the new movement only; actions are disabled so the knob follows
        // the finger without animating.
        pan->addTarget([this](GestureRecognizer& r) {
            auto& p = static_cast<PanGestureRecognizer&>(r);
            const Point t = p.translationInView(this);
            Transaction::begin();
            Transaction::setDisableActions(true);
            knob_->setPosition({knob_->position().x + t.x, knob_->position().y + t.y});
            Transaction::commit();
            p.setTranslation({0, 0}, this);
            say("pan " + std::to_string(static_cast<int>(r.state())));
        });
        // The pad is the delegate of the pan alone, so shouldReceiveTouch filters only drags; the
        // tap, swipe and pinch have no delegate here.
        pan->setDelegate(this);
        auto pinch = std::make_shared<PinchGestureRecognizer>();
        pinch->addTarget([this](GestureRecognizer& r) {
            // The pinch scale, held between 0.4 and 2.5, replaces the knob's transform rather than
            // adding to it.
            const double s = std::clamp(static_cast<PinchGestureRecognizer&>(r).scale(), 0.4, 2.5);
            knob_->setTransform(LayerTransform::scaleBy(s, s));
            say("pinch");
        });
        auto swipe = std::make_shared<SwipeGestureRecognizer>();
        // A swipe in either horizontal direction flips the stripe.
        swipe->setDirection(SwipeGestureRecognizer::kLeft | SwipeGestureRecognizer::kRight);
        swipe->addTarget([this](GestureRecognizer&) {
            stripeRight_ = !stripeRight_;
            // The stripe is moved in layoutSubviews, which this asks for.
            setNeedsLayout();
            say("swipe");
        });
        addGestureRecognizer(swipe);
        addGestureRecognizer(tap);
        addGestureRecognizer(pan);
        addGestureRecognizer(pinch);
    }

    // Only a drag that starts on the knob moves it.
    bool shouldReceiveTouch(GestureRecognizer&, const Touch& touch) override {
        const Point p = touch.locationInView(this);
        const Point c = knob_->position();
        // A touch counts within 30 points of the centre, a little beyond the knob's unscaled
        // radius of 22.
        return std::hypot(p.x - c.x, p.y - c.y) < 30;
    }

    void layoutSubviews() override {
        const Rect b = bounds();
        // The stripe spans the pad's height along the edge that stripeRight_ names.
        stripe_->setFrame({stripeRight_ ? b.width() - 6 : 0, 0, 6, b.height()});
        status_->setFrame({10, b.height() - 20, b.width() - 20, 16});
        // The knob keeps its place in proportion when the pad changes shape (a turn), and stays whole
        // inside it.
        const Point p = placed_ ? Point{knob_->position().x / size_.width * b.width(),
                                        knob_->position().y / size_.height * b.height()}
                                : Point{b.width() / 2, b.height() / 2 - 6};
        // Half the width of the bounds, which a pinch's transform does not change.
        const float r = knob_->bounds().width() / 2;
        Transaction::begin();
        Transaction::setDisableActions(true);
        // The knob is held r points from each edge; std::max keeps the upper limit at least r,
        // since std::clamp needs lower not above upper: a pad 30 wide with r 22 gives limits of 22
        // and 22.
        knob_->setPosition({std::clamp(p.x, r, std::max(r, b.width() - r)),
                            std::clamp(p.y, r, std::max(r, b.height() - r))});
        Transaction::commit();
        // placed_ stays false while the pad has no size, as before DemoView first lays it out, so
        // the next pass places the knob 6 above the centre instead of dividing by a zero size.
        // After that a turn scales the place: (150, 94) in a 300 x 200 pad becomes (100, 141) in
        // 200 x 300.
        placed_ = b.width() > 0 && b.height() > 0;
        size_ = {b.width(), b.height()};
    }

private:
    // Writes the last gesture under the pad with actions disabled, so the text changes at once.
    void say(const std::string& text) {
        Transaction::begin();
        Transaction::setDisableActions(true);
        status_->setString(text);
        Transaction::commit();
    }

    // The four knob colours a tap cycles through, starting from the first.
    static inline const Color kColors[4] = {Color::rgba(0.95f, 0.55f, 0.2f), Color::rgba(0.3f, 0.75f, 0.95f),
                                            Color::rgba(0.85f, 0.3f, 0.6f), Color::rgba(0.6f, 0.9f, 0.3f)};
    std::shared_ptr<Layer> knob_, stripe_;
    std::shared_ptr<TextLayer> status_;
    int colour_ = 0;
    bool stripeRight_ = false;
    bool placed_ = false;  // the knob has a place in a pad of size_
    Size size_;
};

// The whole scene. Its layout follows the device's orientation: one column in portrait, two in
// landscape.
class DemoView : public View, public AccelerometerDelegate, public AnimationDelegate {
public:
    explicit DemoView(const Rect& frame) : View(frame) {}

    // Must run on a view already held by a std::shared_ptr, as makeScene makes it, because
    // buildMotion calls shared_from_this. The sublayers are added in this order, background first.
    void build() {
        auto background = GradientLayer::create();
        background->setColors({rgb(0.1f, 0.12f, 0.18f), rgb(0.02f, 0.03f, 0.05f)});
        // Kept so that layoutSubviews can stretch the gradient over the whole view.
        background_ = background;
        layer()->addSublayer(background);
        // The frames of the title and the device line are set in layoutSubviews, which knows the
        // orientation.
        title_ = label("QAX interface layer", 18, {}, TextAlignment::Center);
        title_->setFont(Font::boldSystemFont(18));
        layer()->addSublayer(title_);
        const DeviceProfile& device = DeviceProfile::current();
        const char* idiom = device.idiom() == Idiom::Tablet  ? "tablet"
                            : device.idiom() == Idiom::Phone ? "phone"
                                                             : "none";
        // The device line, for example "phone @2x, " followed by the system's name and version.
        info_ = label(std::string(idiom) + " @" + std::to_string(static_cast<int>(device.screenScale())) +
                          "x, " + device.systemName() + " " + device.systemVersion(),
                      10, {}, TextAlignment::Center);
        layer()->addSublayer(info_);

        buildArcs();
        buildPictures();
        buildMotion();
        buildLevel();

        // An empty frame; layoutSubviews gives the pad the space left under or beside the level.
        pad_ = std::make_shared<PadView>(Rect{});
        pad_->build();
        addSubview(pad_);
    }

    void start() {
        // A frame counter on the display link, and the bubble level on the accelerometer.
        link_ = DisplayLink::create([this](DisplayLink&) {
            ++frames_;
            Transaction::begin();
            Transaction::setDisableActions(true);
            frameLabel_->setString("frames " + std::to_string(frames_));
            Transaction::commit();
        });
        link_->addToRunLoop(RunLoop::main(), RunLoop::kCommonModes);
        // Samples 30 times a second, each handed to didAccelerate.
        Accelerometer::shared().setUpdateInterval(1.0 / 30);
        Accelerometer::shared().setDelegate(this);
    }

    void stop() {
        // Invalidates the link and drops the accelerometer's delegate, so neither calls into the
        // view after stop; renderPNG and showWindow call it once the scene has run.
        if (link_) link_->invalidate();
        Accelerometer::shared().setDelegate(nullptr);
    }

    void didAccelerate(const Acceleration& sample) override {
        // The bubble runs along the screen as the person sees it, whichever way the device is turned.
        const Acceleration a = Accelerometer::inInterfaceAxes(sample, interfaceOrientation());
        const Rect track = levelTrack_->bounds();
        // x and z, held in -1 to 1, place the bubble's centre along the track's width and height:
        // on a 300 x 24 track, x 0.5 and z 0 put it at (225, 12).
        const double x = std::clamp(a.x, -1.0, 1.0), z = std::clamp(a.z, -1.0, 1.0);
        bubble_->setPosition({static_cast<float>(track.width() / 2 * (1 + x)),
                              static_cast<float>(track.height() / 2 * (1 + z))});
    }

    void animationDidStop(const Animation& animation, bool finished) override {
        // Reacts only to the drop animation, known by the "name" value it was given, and only when
        // it ran to its end.
        if (finished && animation.value("name") == LayerValue(std::string("drop"))) {
            doneLabel_->setString("drop: finished");
        }
    }

    void layoutSubviews() override {
        const Rect b = bounds();
        // Landscape whenever the view is wider than tall.
        const bool wide = b.width() > b.height();
        background_->setFrame(b);
        title_->setFrame({0, wide ? 6.0f : 14.0f, b.width(), 24});
        info_->setFrame({0, wide ? 28.0f : 38.0f, b.width(), 14});
        // Rows one gap apart: in portrait the arcs, pictures and motion start at 58, 154 and 250,
        // and the level at 58 + 288 - 4 = 342.
        const float top = wide ? 46 : 58, gap = wide ? 90 : 96;
        // Portrait centres a 300-point column; landscape keeps it 4 points from the left and puts
        // the level and the pad in a second column from x 312 that ends 4 points short of the
        // right edge.
        const float left = wide ? 4 : (b.width() - 300) / 2;
        arcs_->setFrame({left, top, 300, 92});
        pictures_->setFrame({left, top + gap, 300, 92});
        motion_->setFrame({left, top + 2 * gap, 300, 96});
        // The level and the pad: below in portrait, in a second column in landscape.
        const float x = wide ? 312 : left, y = wide ? top : top + 3 * gap - 4;
        const float width = wide ? b.width() - 316 : 300;
        level_->setFrame({x, y, width, 24});
        // The track fills the level group, and didAccelerate measures the bubble's path on it.
        levelTrack_->setFrame({0, 0, width, 24});
        // The pad takes the rest below the level, ending 10 points above the bottom.
        pad_->setFrame({x, y + 30, width, b.height() - y - 40});
    }

private:
    // Arcs as the platform draws them: the flag runs towards decreasing angles (anticlockwise on
    // screen); a whole turn with the flag is a full ring, a quarter turn with it three quarters.
    void buildArcs() {
        arcs_ = tile({}, "arcs");
        layer()->addSublayer(arcs_);
        const struct {
            double angle;
            bool clockwise;
            const char* text;
        } arcs[] = {{2 * kPi, true, "0→2π ⟲"}, {kPi / 2, true, "0→π/2 ⟲"}, {kPi / 2, false, "0→π/2"}};
        for (int i = 0; i < 3; ++i) {
            auto shape = ShapeLayer::create();
            // 64-point sectors 74 points apart, each with its label centred under it.
            shape->setFrame({8.0f + i * 74, 4, 64, 64});
            shape->setPath(sector(64, arcs[i].angle, arcs[i].clockwise));
            shape->setFillColor(rgb(0.35f, 0.7f, 0.95f));
            shape->setShadowOpacity(0.6f);
            shape->setShadowColor(rgb(0.6f, 0.85f, 1));
            shape->setShadowOffset({0, -3});
            arcs_->addSublayer(shape);
            arcs_->addSublayer(label(arcs[i].text, 10, {i * 74.0f, 72, 80, 14}, TextAlignment::Center));
        }
        // A sector that sweeps, path by path, with a damped overshoot in its key times.
        auto sweep = ShapeLayer::create();
        sweep->setFrame({230, 4, 64, 64});
        sweep->setPath(sector(64, 0.01, true));
        sweep->setFillColor(rgb(0.95f, 0.6f, 0.25f));
        sweep->setStrokeColor(rgb(1, 0.85f, 0.6f));
        KeyframeAnimation grow("path");
        // Four sweeps at key times 0, 0.5, 0.75 and 1: the sector opens to 4.0 radians at half
        // time, falls back to 3.2 and settles at 3.6; there are as many values as key times.
        grow.setValues(
            {sector(64, 0.01, true), sector(64, 4.0, true), sector(64, 3.2, true), sector(64, 3.6, true)});
        grow.setKeyTimes({0, 0.5, 0.75, 1});
        grow.setDuration(1.6);
        // Repeats without end, playing backwards after each run forwards.
        grow.setRepeatCount(INFINITY);
        grow.setAutoreverses(true);
        sweep->addAnimation(grow, "path");
        arcs_->addSublayer(sweep);
        arcs_->addSublayer(label("path", 10, {222, 72, 80, 14}, TextAlignment::Center));
    }

    // Contents, a pattern colour, rounded clipping with a border, a mask and a shadow.
    void buildPictures() {
        pictures_ = tile({}, "pictures");
        layer()->addSublayer(pictures_);
        auto picture = tile({8, 4, 64, 64}, "contents");
        picture->setContents(makePicture());
        // With masksToBounds on, the 14-point corners clip the picture itself, and the border
        // follows the same corners.
        picture->setCornerRadius(14);
        picture->setMasksToBounds(true);
        picture->setBorderWidth(2);
        picture->setBorderColor(rgb(0.9f, 0.9f, 0.9f));
        pictures_->addSublayer(picture);

        auto pattern = tile({82, 4, 64, 64}, "pattern");
        pattern->setBackgroundColor(Color::patternImage(makeChecker()));
        // A radius of half the 64-point side makes the pattern tile a circle.
        pattern->setCornerRadius(32);
        pictures_->addSublayer(pattern);

        auto masked = GradientLayer::create();
        masked->setName("masked");
        masked->setFrame({156, 4, 64, 64});
        masked->setColors({rgb(0.95f, 0.3f, 0.4f), rgb(0.95f, 0.85f, 0.3f), rgb(0.3f, 0.8f, 0.5f)});
        // The three colours run diagonally, from the top-left corner to the bottom-right one.
        masked->setStartPoint({0, 0});
        masked->setEndPoint({1, 1});
        auto star = ShapeLayer::create();
        star->setFrame({0, 0, 64, 64});
        PathBuilder points;
        // Ten points alternating between radius 31 and 13, 36 degrees apart from the angle -π/2: a
        // five-pointed star. Point 0 is (32, 1); point 1, at radius 13, is about (39.6, 21.5).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 13 : 31, a = -kPi / 2 + i * kPi / 5;
            const Point p{static_cast<float>(32 + r * std::cos(a)), static_cast<float>(32 + r * std::sin(a))};
            i == 0 ? points.moveTo(p) : points.lineTo(p);
        }
        star->setPath(points.close().build());
        // Only the part of the gradient inside the star stays visible.
        masked->setMask(star);
        pictures_->addSublayer(masked);

        auto card = tile({234, 10, 56, 52}, "shadow");
        card->setBackgroundColor(rgb(0.92f, 0.93f, 0.95f));
        card->setCornerRadius(8);
        card->setShadowOpacity(0.8f);
        card->setShadowRadius(6);
        card->setShadowOffset({4, 6});
        pictures_->addSublayer(card);
        const char* names[] = {"contents", "pattern", "mask", "shadow"};
        // Labels 74 points apart under the four pictures.
        for (int i = 0; i < 4; ++i)
            pictures_->addSublayer(label(names[i], 10, {i * 74.0f, 72, 80, 14}, TextAlignment::Center));
    }

    // Basic and keyframe animations: a spinning square (a 2π turn per second), a pulsing disc
    // (autoreverse), a bar growing in cumulative steps, a ball dropping once and held at its end (its
    // delegate hears it stop), and the frame counter.
    void buildMotion() {
        motion_ = tile({}, "motion");
        layer()->addSublayer(motion_);
        auto spinner = tile({20, 18, 36, 36}, "spinner");
        spinner->setBackgroundColor(rgb(0.55f, 0.45f, 0.95f));
        spinner->setCornerRadius(6);
        // A full turn, 0 to 2π, every second, without end.
        BasicAnimation spin("transform.rotation.z");
        spin.setFromValue(0.0);
        spin.setToValue(2 * kPi);
        spin.setDuration(1);
        spin.setRepeatCount(INFINITY);
        spinner->addAnimation(spin, "spin");
        motion_->addSublayer(spinner);

        auto pulse = tile({86, 18, 36, 36}, "pulse");
        pulse->setBackgroundColor(rgb(0.95f, 0.4f, 0.45f));
        pulse->setCornerRadius(18);
        // Opacity eases from 1 to 0.2 over 0.8 seconds and back, without end.
        BasicAnimation fade("opacity");
        fade.setFromValue(1.0);
        fade.setToValue(0.2);
        fade.setDuration(0.8);
        fade.setAutoreverses(true);
        fade.setRepeatCount(INFINITY);
        fade.setTimingFunction(TimingFunction::easeInEaseOut());
        pulse->addAnimation(fade, "fade");
        motion_->addSublayer(pulse);

        auto bar = tile({150, 24, 60, 24}, "bar");
        // Anchored at its left middle and placed at (150, 36), the same place as its frame, so
        // scaling in x grows the bar to the right from x 150.
        bar->setAnchorPoint({0, 0.5f});
        bar->setPosition({150, 36});
        bar->setBackgroundColor(rgb(0.3f, 0.8f, 0.6f));
        // Scale in x from 0.2 to 0.4 over 0.5 seconds, four times with cumulative set; filling
        // forwards and staying on the layer hold its last value.
        BasicAnimation step("transform.scale.x");
        step.setFromValue(0.2);
        step.setToValue(0.4);
        step.setDuration(0.5);
        step.setRepeatCount(4);
        step.setCumulative(true);
        step.setFillMode(FillMode::Forwards);
        step.setRemovedOnCompletion(false);
        bar->addAnimation(step, "grow");
        motion_->addSublayer(bar);

        auto ball = tile({256, 0, 20, 20}, "ball");
        ball->setBackgroundColor(rgb(0.95f, 0.8f, 0.3f));
        ball->setCornerRadius(10);
        KeyframeAnimation drop("position.y");
        // Six heights at six key times over 1.2 seconds: the ball first lands at 62 at 0.48
        // seconds, bounces up to 40 and then 54, and rests at 62, where filling forwards and
        // staying on the layer hold it.
        drop.setValues({10.0, 62.0, 40.0, 62.0, 54.0, 62.0});
        drop.setKeyTimes({0, 0.4, 0.6, 0.75, 0.88, 1});
        drop.setDuration(1.2);
        drop.setFillMode(FillMode::Forwards);
        drop.setRemovedOnCompletion(false);
        // The value animationDidStop checks to tell this animation apart.
        drop.setValue("name", std::string("drop"));
        // Through this the view hears the drop stop in animationDidStop.
        drop.setDelegate(std::static_pointer_cast<DemoView>(shared_from_this()));
        ball->addAnimation(drop, "drop");
        motion_->addSublayer(ball);

        // The frame counter and the drop's state, side by side under the motion row.
        frameLabel_ = label("frames 0", 10, {0, 74, 150, 14}, TextAlignment::Center);
        motion_->addSublayer(frameLabel_);
        doneLabel_ = label("drop: running", 10, {150, 74, 150, 14}, TextAlignment::Center);
        motion_->addSublayer(doneLabel_);
    }

    // A bubble level that follows the accelerometer (ctrl + the arrow keys in the window).
    void buildLevel() {
        level_ = tile({}, "level");
        layer()->addSublayer(level_);
        levelTrack_ = tile({0, 0, 300, 24}, "track");
        levelTrack_->setBackgroundColor(rgb(0.12f, 0.2f, 0.14f));
        levelTrack_->setCornerRadius(12);
        levelTrack_->setBorderWidth(1);
        levelTrack_->setBorderColor(rgb(0.3f, 0.6f, 0.35f));
        level_->addSublayer(levelTrack_);
        // The bubble starts centred on the 300-point track: x 140 plus half its 20 points is 150,
        // and y 2 plus 10 is 12.
        bubble_ = tile({140, 2, 20, 20}, "bubble");
        bubble_->setBackgroundColor(rgb(0.7f, 0.95f, 0.6f));
        bubble_->setCornerRadius(10);
        levelTrack_->addSublayer(bubble_);
    }

    std::shared_ptr<Layer> background_, arcs_, pictures_, motion_, level_, levelTrack_, bubble_;
    std::shared_ptr<TextLayer> title_, info_, frameLabel_, doneLabel_;
    std::shared_ptr<PadView> pad_;
    std::shared_ptr<DisplayLink> link_;
    // Display link calls so far, shown by frameLabel_.
    long frames_ = 0;
};

// The controls scene: every control in its states on one phone screen. A navigation bar; buttons
// normal, pressed, selected and disabled; switches on and off; the three activity indicators; a slider;
// text fields with text and clear button, and with a placeholder; a label shrunk to fit; a table with
// a checked, a selected and a disclosed row; a two-wheel picker with its glass; a toolbar.
class ControlsView : public View,
                     private TableViewDataSource,
                     private PickerViewDataSource,
                     private PickerViewDelegate {
public:
    explicit ControlsView(const Rect& frame) : View(frame) {}

    void build() {
        setBackgroundColor(Color::rgba(0.77f, 0.80f, 0.85f));
        navigation_ = NavigationBar::create();
        auto back = NavigationItem::create("Units");
        auto top = NavigationItem::create("Controls");
        top->setRightBarButtonItem(BarButtonItem::create("Done", BarButtonItemStyle::Done));
        navigation_->setItems({back, top});
        addSubview(navigation_);

        // Button i shows one state: 1 highlighted, 2 selected, 3 disabled, 0 none.
        const char* titles[] = {"Normal", "Pressed", "Chosen", "Off"};
        for (int i = 0; i < 4; ++i) {
            auto button = Button::create(ButtonType::RoundedRect);
            button->setTitle(titles[i]);
            button->setHighlighted(i == 1);
            button->setSelected(i == 2);
            button->setEnabled(i != 3);
            buttons_.push_back(button);
            addSubview(button);
        }
        for (bool on : {true, false}) {
            auto toggle = Switch::create();
            toggle->setOn(on);
            switches_.push_back(toggle);
            addSubview(toggle);
        }
        // A dark panel added before the spinners and later placed under them.
        dark_ = View::create();
        dark_->setBackgroundColor(Color::white(0.2f));
        dark_->layer()->setCornerRadius(6);
        addSubview(dark_);
        for (auto style : {ActivityIndicatorViewStyle::Gray, ActivityIndicatorViewStyle::White,
                           ActivityIndicatorViewStyle::WhiteLarge}) {
            auto spinner = ActivityIndicatorView::create(style);
            spinner->startAnimating();
            spinners_.push_back(spinner);
            addSubview(spinner);
        }
        slider_ = Slider::create();
        slider_->setValue(0.3f);
        addSubview(slider_);
        filled_ = TextField::create();
        filled_->setText("12.5 km");
        filled_->setClearButtonMode(TextFieldViewMode::Always);
        addSubview(filled_);
        empty_ = TextField::create();
        empty_->setPlaceholder("Search units");
        addSubview(empty_);
        // The same centred text, white ground and rounded corners for both fields.
        for (auto* field : {filled_.get(), empty_.get()}) {
            field->setContentVerticalAlignment(VerticalAlignment::Center);
            field->setBackgroundColor(Color::white(1));
            field->layer()->setCornerRadius(6);
        }
        label_ = Label::create();
        label_->setText("1 light year = 9,460,730,472,580.8 km");
        // The text shrinks to the label's width, but no smaller than 8 points.
        label_->setAdjustsFontSizeToFitWidth(true);
        label_->setMinimumFontSize(8);
        label_->setBackgroundColor(Color::clear());
        addSubview(label_);
        // A first frame; layoutSubviews gives the table its place and the screen's width.
        table_ = TableView::create({0, 0, 320, 88});
        table_->setDataSource(this);
        addSubview(table_);
        picker_ = PickerView::create({0, 0, 320, 120});
        picker_->setDataSource(this);
        picker_->setDelegate(this);
        picker_->setShowsSelectionIndicator(true);
        addSubview(picker_);
        picker_->selectRow(3, 0, false);
        picker_->selectRow(1, 1, false);
        toolbar_ = Toolbar::create();
        toolbar_->setItems({BarButtonItem::create("Cancel"),
                            BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace),
                            BarButtonItem::create("Save", BarButtonItemStyle::Done)});
        addSubview(toolbar_);
    }
    // Selects the table's middle row once it has cells.
    void start() { table_->selectRow({0, 1}, false, TableViewScrollPosition::None); }

protected:
    void layoutSubviews() override {
        const float w = bounds().width(), h = bounds().height();
        navigation_->setFrame({0, 0, w, 44});
        // Four buttons with five 10-point gaps: a 320-point width gives 67.5 points each.
        const float bw = (w - 50) / 4;
        for (size_t i = 0; i < buttons_.size(); ++i)
            buttons_[i]->setFrame({10 + static_cast<float>(i) * (bw + 10), 52, bw, 32});
        switches_[0]->setFrame({{10, 92}, Switch::kSize});
        switches_[1]->setFrame({{112, 92}, Switch::kSize});
        dark_->setFrame({w - 106, 88, 96, 40});
        // Spinners run from 100 points left of the right edge, each as large as its style, centred
        // on y 108 and 8 points apart.
        float x = w - 100;
        for (auto& spinner : spinners_) {
            const float side = ActivityIndicatorView::sideFor(spinner->style());
            spinner->setFrame({x, 108 - side / 2, side, side});
            x += side + 8;
        }
        slider_->setFrame({10, 134, w - 20, Slider::kHeight});
        filled_->setFrame({10, 164, (w - 30) / 2, 31});
        empty_->setFrame({20 + (w - 30) / 2, 164, (w - 30) / 2, 31});
        label_->setFrame({10, 202, w - 20, 21});
        table_->setFrame({0, 228, w, 88});
        // The picker fills from 316 down to the toolbar, with a height never below zero on a short
        // screen.
        picker_->setFrame({0, 316, w, std::max(0.0f, h - 44 - 316)});
        toolbar_->setFrame({0, h - 44, w, 44});
    }

private:
    // Three rows, each with its own cell style.
    int numberOfRows(TableView&, int) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        static const TableViewCellStyle styles[] = {TableViewCellStyle::Default, TableViewCellStyle::Subtitle,
                                                    TableViewCellStyle::Value1};
        const char* texts[] = {"Metres", "Feet", "Miles"};
        // The reuse id is the row number, so a reused cell has the style of its row.
        const std::string id = std::to_string(path.row);
        auto cell = table.dequeueReusableCell(id);
        if (!cell) cell = TableViewCell::create(styles[path.row], id);
        cell->textLabel().setText(texts[path.row]);
        // When the cell has no detail label the check skips it; otherwise row 1 shows "ft" and the
        // others "mi".
        if (auto* detail = cell->detailTextLabel()) detail->setText(path.row == 1 ? "ft" : "mi");
        // Row 0 is checked and row 2 disclosed; row 1 is the one start selects.
        if (path.row == 0) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        if (path.row == 2) cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    int numberOfComponents(PickerView&) override { return 2; }
    // Numbers 0 to 15 in the first wheel, three units in the second.
    int numberOfRows(PickerView&, int component) override { return component == 0 ? 16 : 3; }
    std::optional<float> rowHeight(PickerView&, int) override { return 32.0f; }
    std::string titleForRow(PickerView&, int row, int component) override {
        static const char* units[] = {"km", "mi", "nmi"};
        // units[row] stays in range because the second wheel has three rows.
        return component == 0 ? std::to_string(row) : units[row];
    }

    std::shared_ptr<NavigationBar> navigation_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<std::shared_ptr<Switch>> switches_;
    std::shared_ptr<View> dark_;
    std::vector<std::shared_ptr<ActivityIndicatorView>> spinners_;
    std::shared_ptr<Slider> slider_;
    std::shared_ptr<TextField> filled_, empty_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<PickerView> picker_;
    std::shared_ptr<Toolbar> toolbar_;
};

// The options any command may take; each command in kCommands names those it accepts.
constexpr programs::Option kOptions[] = {
    programs::decimal("time", "T", 0, 3600, "draw the scene as it stands T seconds after it was built (0.5)"),
    programs::whole("turns", "N", 0, 3, "turn the device N quarter turns once built, as ctrl + o does"),
    programs::text("dump", "FILE", "write the layer tree as text into FILE"),
    programs::text("out", "DIR", "the folder of the scenario's snapshots and dumps"),
    programs::text("golden", "DIR", "compare the scenario's dumps with those of DIR"),
    programs::flag("window", "play the scenario in a window"),
};

// Two-word names such as "controls png" are what main tests with starts_with and ends_with.
constexpr programs::Command kCommands[] = {
    {.name = "png",
     .operands = "OUT",
     .options = "time turns dump",
     .help = "draw the scene in virtual time into the PNG file OUT (the same bytes "
             "on every run)"},
    {.name = "window",
     .help = "show the scene in a window: drag, tap, swipe or ctrl + wheel on the "
             "pad, ctrl + the arrow keys tilt the bubble, ctrl + o turns the "
             "device, ctrl + q closes"},
    {.name = "controls png",
     .operands = "OUT",
     .options = "time turns dump",
     .help = "the same for a scene of every control in its states"},
    {.name = "controls window", .help = "(a tap on a text field raises the keyboard)"},
    {.name = "mail",
     .operands = "OUT",
     .help = "open the mail sheet with a conversion, draw it into the PNG file OUT, "
             "tap Send and print the message file it left in the outbox"},
    {.name = "scenario",
     .operands = "FILE",
     .options = "out! golden window",
     .help = "play a scenario (ui/present/Scenario.h) over the presentation scenes; its snapshots and "
             "dumps go to the folder of --out, never into the folder uidemo was started in"},
    {.name = "present", .help = "the presentation scenes in a window"},
};

constexpr programs::CommandLine kCommandLine{
    .name = "uidemo",
    .description = R"(A scene that uses every part of the interface layer: layers of each kind,
contents, masks, borders, shadows, text, arcs, animations, a display link,
gestures, the accelerometer and the device's orientation; the controls; the mail
sheet; the presentation scenes. QV_DEVICE chooses the device (for example
"phone@2x,landscape").)",
    .options = kOptions,
    .commands = kCommands,
    .epilogue = R"(Exit status:
  0  done
  1  the PNG, the window or the scenario failed
  2  usage error)",
};

// A scene by name: the layer demonstration (no name) or the controls.
struct Scene {
    // The root view and the closures that start and stop it; both closures hold the view, keeping
    // it alive as long as the Scene.
    std::shared_ptr<View> root;
    std::function<void()> start;
    std::function<void()> stop;
};

Scene makeScene(bool controls) {
    if (controls) {
        auto scene = std::make_shared<ControlsView>(Rect{});
        scene->build();
        // The controls have nothing to stop.
        return {scene, [scene] { scene->start(); }, [] {}};
    }
    auto scene = std::make_shared<DemoView>(Rect{});
    scene->build();
    return {scene, [scene] { scene->start(); }, [scene] { scene->stop(); }};
}

int renderPNG(bool controls, const std::string& out, double seconds, long turns, const std::string& dump) {
    // A fixed virtual start keeps every run's times, and so its bytes, the same.
    Clock::useVirtualTime(Clock::time_point{} + std::chrono::hours(1));
    const Scene scene = makeScene(controls);
    Window window(scene.root);
    // Commits what build set up before start and the turns.
    Transaction::flush();
    scene.start();
    // Each turn is a quarter turn, done after start, as ctrl + o turns a running scene.
    for (long i = 0; i < turns; ++i) window.turn();
    // The end of the run, seconds of virtual time after now; 0.5 when --time is not given.
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    RunLoop::main().runUntil(end);
    // The snapshot is taken at the end of the run, before the dump and before stop.
    const Bitmap frame = window.snapshot();
    // The layer tree is written only when --dump names a file, with the current media time.
    if (std::string error; !dump.empty() && !platform::writeFileAtomically(
                                                dump, dumpTree(*window.layer(), mediaTime()), &error, 0644)) {
        std::fprintf(stderr, "uidemo: %s\n", error.c_str());
        // stop also runs on this failure path.
        scene.stop();
        return 1;
    }
    scene.stop();
    // The frame was taken before stop, so writing it after stop still shows the running scene.
    if (std::string error; !frame.writePNG(out, &error)) {
        std::fprintf(stderr, "uidemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int showWindow(bool controls) {
    const Scene scene = makeScene(controls);
    Window window(scene.root);
    std::string error;
    // Without a window on screen the scene is never started.
    if (!window.openOnScreen(&error)) {
        std::fprintf(stderr, "uidemo: no window: %s\n", error.c_str());
        return 1;
    }
    scene.start();
    // Runs until the window closes; stop then ends the display link and the accelerometer updates.
    window.run();
    scene.stop();
    return 0;
}

// The mail sheet as the action sheet's "mail" opens it; Send is tapped where a person would tap it.
int sendMail(const std::string& out) {
    // Virtual time as in renderPNG, so the waits below advance the virtual clock.
    Clock::useVirtualTime(Clock::time_point{} + std::chrono::hours(1));
    if (!MailComposeViewController::canSendMail()) {
        std::fprintf(stderr, "uidemo: the outbox cannot be written\n");
        return 1;
    }
    // Records how the sheet finished; result stays empty if it never did.
    struct Result : MailComposeViewControllerDelegate {
        void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult r,
                                            const platform::Error*) override {
            result = r;
        }
        // Headless, no mail program is handed the message.
        void mailComposeControllerDidCloseWhileHandingOver(MailComposeViewController&) override {}
        std::optional<MailComposeResult> result;
    } delegate;
    MailComposeViewController mail;
    mail.setMailComposeDelegate(&delegate);
    mail.setSubject("Conversion: 12 km");
    mail.setMessageBody("<p>12 km = <b>7.456 mi</b></p><p>Sent with QAX.</p>", true);
    mail.setToRecipients({"friend@example.org"});
    auto sheet = mail.view();
    Window window(sheet);
    // Lets the sheet run for 100 milliseconds and commits it before the snapshot.
    RunLoop::main().runUntil(Clock::now() + std::chrono::milliseconds(100));
    Transaction::flush();
    if (std::string error; !window.snapshot().writePNG(out, &error)) {
        std::fprintf(stderr, "uidemo: %s\n", error.c_str());
        return 1;
    }
    // Taps 30 points in from the right edge and 22 down, where the sheet's Send is tapped.
    TouchSynthesizer(window).tap({sheet->bounds().width() - 30, 22});
    RunLoop::main().runUntil(Clock::now() + std::chrono::milliseconds(100));
    // Success needs both: the delegate heard Sent and the sheet wrote a file.
    if (delegate.result != MailComposeResult::Sent || !mail.writtenFile()) {
        std::fprintf(stderr, "uidemo: the mail was not sent\n");
        return 1;
    }
    // The path of the message file left in the outbox.
    std::printf("%s\n", mail.writtenFile()->c_str());
    return 0;
}

// --- The presentation scenes: what a scenario drives.

std::shared_ptr<Label> makeLabel(const std::string& id, const std::string& text, const Rect& frame) {
    auto label = Label::create(frame);
    label->setIdentifier(id);
    label->setText(text);
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    return label;
}

std::shared_ptr<Button> makeButton(const std::string& id, const std::string& title, const Rect& frame,
                                   std::function<void()> action) {
    auto button = Button::create(ButtonType::RoundedRect, frame);
    button->setIdentifier(id);
    button->setTitle(title);
    // The action runs on touch up inside the button.
    button->addTarget(nullptr, kControlEventTouchUpInside,
                      [action = std::move(action)](Control&) { action(); });
    return button;
}

class DetailScreen : public ViewController {
public:
    DetailScreen() { setTitle("Details"); }
    void viewDidLoad() override {
        view().setBackgroundColor(rgb(0.93f, 0.95f, 0.9f));
        view().addSubview(makeLabel("detail", "Second screen", {20, 40, 280, 30}));
    }
};

class PopoverContent : public ViewController {
public:
    // Asks for a 220 x 90 pop-over.
    PopoverContent() { setContentSizeForViewInPopover({220, 90}); }
    void viewDidLoad() override {
        view().addSubview(makeLabel("popover-label", "In a pop-over", {10, 30, 200, 30}));
    }
};

// The first screen: a result line, a button per presentation, a text field and a table of units.
class PresentScreen : public ViewController,
                      private TextFieldDelegate,
                      private TableViewDataSource,
                      private TableViewDelegate,
                      private ActionSheetDelegate,
                      private platform::AlertDelegate,
                      private PopoverControllerDelegate {
public:
    PresentScreen() { setTitle("Presentation"); }
    // The field, table, sheet and alert hold this screen as delegate or data source; clearing them
    // stops any that outlive it from calling back into it.
    ~PresentScreen() override {
        if (field_) field_->setDelegate(nullptr);
        if (table_) table_->setDataSource(nullptr), table_->setDelegate(nullptr);
        if (sheet_) sheet_->setDelegate(nullptr);
        if (alert_) alert_->setDelegate(nullptr);
    }
    // Accepts every orientation.
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

    void viewDidLoad() override {
        View& v = view();
        v.setBackgroundColor(rgb(0.9f, 0.92f, 0.96f));
        result_ = makeLabel("result", "Ready", {20, 16, 280, 30});
        v.addSubview(result_);
        v.addSubview(makeButton("sheet", "Share", {20, 60, 130, 40}, [this] { openSheet(); }));
        v.addSubview(makeButton("push", "Details", {170, 60, 130, 40}, [this] {
            // Each tap pushes a new second screen, animated.
            navigationController()->pushViewController(std::make_shared<DetailScreen>(), true);
        }));
        v.addSubview(makeButton("popover", "Pop-over", {20, 110, 130, 40}, [this] { openPopover(); }));
        v.addSubview(makeButton("alert", "Alert", {170, 110, 130, 40}, [this] { openAlert(); }));
        field_ = TextField::create({20, 160, 280, 31});
        field_->setIdentifier("field");
        field_->setPlaceholder("Type a quantity");
        field_->setBackgroundColor(Color::white(1));
        field_->setDelegate(this);
        v.addSubview(field_);
        table_ = TableView::create({20, 200, 280, 176});
        table_->setIdentifier("table");
        table_->setDataSource(this);
        table_->setDelegate(this);
        v.addSubview(table_);
    }

private:
    void openSheet() {
        sheet_ = ActionSheet::create("Share the result", this, "Cancel", "Delete", {"Mail", "Copy"});
        sheet_->showInView(view());
    }
    void openPopover() {
        popover_ = PopoverController::create(std::make_shared<PopoverContent>());
        popover_->setDelegate(this);
        // Anchored on the same rect as the Pop-over button's frame, so the pop-over points at that
        // button.
        popover_->presentFromRect({20, 110, 130, 40}, view(), kPopoverArrowDirectionAny, true);
    }
    void openAlert() {
        alert_ = platform::Alert::create("Convert?", "Use today's rates?", this, "No", {"Yes"});
        alert_->show();
    }
    // Return writes the typed text into the result line and closes the keyboard.
    bool textFieldShouldReturn(TextField& field) override {
        result_->setText("Typed: " + field.text());
        field.resignFirstResponder();
        return true;
    }
    int numberOfRows(TableView&, int) override { return static_cast<int>(std::size(kUnits)); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("unit");
        if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "unit");
        // A reused cell gets the identifier of its new row, "row-0" to "row-5".
        cell->setIdentifier("row-" + std::to_string(path.row));
        cell->textLabel().setText(kUnits[path.row]);
        return cell;
    }
    void didSelectRow(TableView&, IndexPath path) override {
        result_->setText(std::string("Row: ") + kUnits[path.row]);
    }

    // Six units; numberOfRows returns their count, so row indices stay in range.
    static constexpr const char* kUnits[] = {"Metre", "Foot", "Inch", "Mile", "Yard", "Furlong"};

    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override {
        result_->setText("Sheet: " + sheet.buttonTitleAtIndex(index));
    }
    void alertClickedButtonAtIndex(platform::Alert& alert, int index) override {
        // The index is made a size_t to pick from the alert's button titles.
        result_->setText("Alert: " + alert.buttonTitles()[static_cast<size_t>(index)]);
    }
    void popoverControllerDidDismissPopover(PopoverController&) override {
        result_->setText("Pop-over closed");
    }

    std::shared_ptr<Label> result_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<ActionSheet> sheet_;
    std::shared_ptr<PopoverController> popover_;
    std::shared_ptr<platform::Alert> alert_;
};

class PresentDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunching(Application& app) override {
        // The alert presenter sits on the application's overlay view and is kept until
        // willTerminate.
        alerts_ = std::make_unique<AlertPresenter>(app.overlayView());
        alerts_->install();
        // The navigation stack starts with the first screen.
        app.setRootViewController(NavigationController::create(std::make_shared<PresentScreen>()));
        return true;
    }
    void willTerminate(Application&) override { alerts_.reset(); }

private:
    std::unique_ptr<AlertPresenter> alerts_;
};

// Application::main reads [--scenario FILE --out DIR [--golden DIR]] [--window].
int presentScenes(char* program, const programs::CommandLine::Arguments& arguments) {
    // The argument list Application::main reads, starting with the program's name.
    std::vector<std::string> words{program};
    if (arguments.command() == "scenario") {
        // For a scenario: --scenario FILE --out DIR, then --golden DIR when given.
        words.insert(words.end(), {"--scenario", std::string(arguments.operands()[0]), "--out",
                                   std::string(*arguments.text("out"))});
        if (const auto golden = arguments.text("golden"))
            words.insert(words.end(), {"--golden", std::string(*golden)});
    }
    // present always opens a window; scenario only with --window.
    if (arguments.command() == "present" || arguments.has("window")) words.emplace_back("--window");
    std::vector<char*> args;
    // Pointers into words, which lives until Application::main returns; the list ends with a null
    // pointer that the count leaves out.
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    return Application::main(static_cast<int>(args.size()) - 1, args.data(),
                             [] { return std::make_unique<PresentDelegate>(); });
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const std::string_view command = arguments.command();
    const programs::Program program("uidemo");
    // True for "controls png" and "controls window".
    const bool controls = command.starts_with("controls");
    // Both "window" and "controls window".
    if (command.ends_with("window")) return showWindow(controls);
    if (command == "mail") return sendMail(std::string(arguments.operands()[0]));
    if (command == "scenario" || command == "present") return presentScenes(argv[0], arguments);
    // The remaining commands, "png" and "controls png"; without --dump the empty name means no
    // tree is written.
    return renderPNG(controls, std::string(arguments.operands()[0]), arguments.decimal("time").value_or(0.5),
                     static_cast<long>(arguments.whole("turns").value_or(0)),
                     std::string(arguments.text("dump").value_or("")));
}
