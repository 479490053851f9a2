#include "feedback/ui/FCSketchViewController.h"

#include "feedback/ui/FCScreenFactory.h"
#include "ui/GestureRecognizer.h"
#include "ui/InterfaceOrientation.h"
#include "ui/controls/ImageView.h"
#include "ui/present/ViewAnimation.h"

#include <algorithm>

using namespace platform::ui;

namespace {

const Color kStrokeColor = Color::rgba(1.0f, 34 / 255.0f, 27 / 255.0f, 0.8f);

Touch* touchWithId(const std::vector<Touch*>& touches, int id) {
    for (Touch* touch : touches) {
        if (touch->identifier() == id) return touch;
    }
    return nullptr;
}

}  // namespace

// --- FCSketchView

FCSketchView::FCSketchView(const Rect& frame, std::shared_ptr<FCSketch> sketch)
    : View(frame), sketch_(std::move(sketch)) {
    setBackgroundColor(Color::clear());
}

void FCSketchView::drawSketch(ImageContext& ctx) const {
    PathBuilder path;
    SketchRenderer renderer(path);
    sketch_->visitPoints(renderer);
    const Path strokes = path.build();
    if (strokes.isEmpty()) return;
    ctx.saveState();
    ctx.setStrokeColor(kStrokeColor);
    ctx.setLineWidth(2);
    ctx.setLineCap(LineCap::Round);
    ctx.strokePath(strokes);
    ctx.restoreState();
}

bool FCSketchView::drawLayer(Layer&, ImageContext& ctx) {
    drawSketch(ctx);
    return true;
}

// --- FCSketchContainerView

FCSketchContainerView::FCSketchContainerView(const Rect& frame, std::shared_ptr<FCSketchView> sketchView)
    : View(frame), sketchView_(std::move(sketchView)) {}

void FCSketchContainerView::retainTouchFrom(const std::vector<Touch*>& touches) {
    if (trackedTouch_ == 0 && !touches.empty()) trackedTouch_ = touches.front()->identifier();
}

void FCSketchContainerView::enableScrolling(bool enabled) {
    for (View* view = superview(); view != nullptr; view = view->superview()) {
        if (auto* sketchScroll = dynamic_cast<FCSketchScrollView*>(view))
            return sketchScroll->setScrollEnabled(enabled);
        if (auto* scroll = dynamic_cast<ScrollView*>(view)) return scroll->setScrollEnabled(enabled);
    }
}

void FCSketchContainerView::touchesBegan(const std::vector<Touch*>& touches) {
    retainTouchFrom(touches);
    Touch* touch = touchWithId(touches, trackedTouch_);
    if (touch == nullptr) return;
    if (touch->tapCount() == 1) {
        enableScrolling(false);
        drawing_ = true;
        sketch()->startLineAt(touch->locationInView(this));
        sketchView_->setNeedsDisplay();
    } else if (touch->tapCount() == 2) {
        // Panning now: the moves of this touch belong to the scroll view, not to the last stroke.
        drawing_ = false;
        enableScrolling(true);
    }
}

void FCSketchContainerView::touchesMoved(const std::vector<Touch*>& touches) {
    retainTouchFrom(touches);
    Touch* touch = touchWithId(touches, trackedTouch_);
    if (touch == nullptr || !drawing_) return;
    sketch()->addPoint(touch->locationInView(this));
    sketchView_->setNeedsDisplay();
    setNeedsDisplay();
}

void FCSketchContainerView::touchesEnded(const std::vector<Touch*>& touches) {
    if (touchWithId(touches, trackedTouch_) != nullptr) trackedTouch_ = 0;
}

void FCSketchContainerView::touchesCancelled(const std::vector<Touch*>& touches) {
    touchesEnded(touches);
}

// --- FCSketchScrollView

void FCSketchScrollView::setScrollEnabled(bool enabled) {
    ScrollView::setScrollEnabled(enabled);
    scrollOn_ = enabled;
    ViewAnimation::beginAnimations("alpha");
    ViewAnimation::setAnimationDuration(0.5);
    for (const auto& subview : subviews()) subview->setAlpha(enabled ? 0.5f : 1.0f);
    ViewAnimation::commitAnimations();
}

// --- FCSketchViewController

FCSketchViewController::FCSketchViewController(std::shared_ptr<const Image> image, unsigned imageId)
    : image_(std::move(image)), imageId_(imageId) {}

FCSketchViewController::~FCSketchViewController() {
    if (scrollView_) scrollView_->setDelegate(nullptr);
}

FCSketchScrollView& FCSketchViewController::scrollView() {
    view();
    return *scrollView_;
}

Toolbar& FCSketchViewController::toolbar() {
    view();
    return *toolbar_;
}

FCSketchContainerView& FCSketchViewController::mainView() {
    view();
    return *mainView_;
}

void FCSketchViewController::loadView() {
    // The picture above, the tools below.
    const Size screen = interfaceScreenSize();
    auto root = View::create({{0, 0}, screen});
    root->setBackgroundColor(Color::black());
    scrollView_ =
        std::make_shared<FCSketchScrollView>(Rect{0, 0, screen.width, screen.height - Toolbar::kHeight});
    scrollView_->setIdentifier("sketch.scroll");
    toolbar_ = Toolbar::create({0, screen.height - Toolbar::kHeight, screen.width, Toolbar::kHeight});
    root->addSubview(scrollView_);
    root->addSubview(toolbar_);
    // It has no Cancel: Escape leaves the picture as it was.
    root->setEscapeAction([this] {
        if (delegate_) delegate_->sketchControllerDidCancel(*this);
    });
    setView(root);
}

void FCSketchViewController::viewDidLoad() {
    auto weak = std::weak_ptr<ViewController>(shared_from_this());
    auto action = [this, weak](void (FCSketchViewController::*method)()) {
        return [this, weak, method](BarButtonItem&) {
            if (!weak.expired()) (this->*method)();
        };
    };
    toolbar_->setItems(
        {BarButtonItem::createSystem(BarButtonSystemItem::Trash,
                                     action(&FCSketchViewController::deleteAction)),
         BarButtonItem::createSystem(BarButtonSystemItem::FlexibleSpace),
         BarButtonItem::createSystem(BarButtonSystemItem::Undo, action(&FCSketchViewController::undoAction)),
         BarButtonItem::createSystem(BarButtonSystemItem::Redo, action(&FCSketchViewController::redoAction)),
         BarButtonItem::createSystem(BarButtonSystemItem::Done,
                                     action(&FCSketchViewController::doneAction))});
    toolbar_->setBarStyle(FCScreenFactory::barStyle());

    scrollView_->setClipsToBounds(true);
    scrollView_->setMinimumZoomScale(0.5f);
    scrollView_->setMaximumZoomScale(8);
    scrollView_->setDelegate(this);

    const Size size = image_ ? image_->size() : Size{};
    auto sketchView = std::make_shared<FCSketchView>(Rect{{0, 0}, size}, std::make_shared<FCSketch>());
    mainView_ = std::make_shared<FCSketchContainerView>(Rect{{0, 0}, size}, sketchView);
    mainView_->setIdentifier("sketch.container");
    auto picture = ImageView::create(image_);
    picture->setFrame({{0, 0}, size});
    mainView_->addSubview(picture);
    mainView_->addSubview(sketchView);
    scrollView_->addSubview(mainView_);
    scrollView_->setContentSize(size);
    scrollView_->ScrollView::setScrollEnabled(true);
}

void FCSketchViewController::viewWillAppear(bool) {
    // The view has the frame of where it is shown, a tablet's pop-over too: the tools stay on its foot.
    const Rect bounds = view().bounds();
    scrollView_->setFrame({0, 0, bounds.width(), std::max(0.0f, bounds.height() - Toolbar::kHeight)});
    toolbar_->setFrame({0, bounds.height() - Toolbar::kHeight, bounds.width(), Toolbar::kHeight});
    scrollView_->setScrollEnabled(false);
    scrollView_->setContentOffset({0, 0});
}

void FCSketchViewController::viewDidAppear(bool) {
    // A short breath of the zoom tells the user the picture can be zoomed.
    for (const float scale : {1.0f, 0.5f, 1.0f}) scrollView_->setZoomScale(scale, true);
}

void FCSketchViewController::undoAction() {
    mainView().sketch()->undo();
    mainView_->sketchView()->setNeedsDisplay();
}

void FCSketchViewController::redoAction() {
    mainView().sketch()->redo();
    mainView_->sketchView()->setNeedsDisplay();
}

void FCSketchViewController::deleteAction() {
    if (delegate_) delegate_->sketchControllerDidDeleteImageWithId(*this, imageId_);
}

void FCSketchViewController::doneAction() {
    auto image = createImageScaledBy(1.0f);
    if (delegate_) delegate_->sketchControllerDidFinishSketchingImage(*this, std::move(image), imageId_);
}

std::shared_ptr<Image> FCSketchViewController::createImageScaledBy(float factor) {
    // The picture's own scale keeps its pixel size.
    const Size size = mainView().bounds().size;
    ImageContext ctx(size, image_ ? image_->scale() : 1);
    ctx.scaleBy(factor, factor);
    const Rect bounds{{0, 0}, size};
    ctx.setFillColor(Color::black());
    ctx.fillRect(bounds);
    if (image_) ctx.drawImage(*image_, bounds);
    mainView_->sketchView()->drawSketch(ctx);
    return ctx.image();
}
