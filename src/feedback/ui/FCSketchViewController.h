// The sketch editor: the user draws red strokes over a picture with one finger, double-taps to pan
// and zoom instead (the strokes dim to half transparency until the next single touch), undoes and
// redoes strokes, deletes the picture or takes the annotated picture back (Done). Its views: the
// sketch view draws the strokes (FCSketch.h), the container under it takes the touches, and the
// scroll view zooms the container. The composer (FCViewController.h) makes one per picture tapped.
#pragma once

#include "feedback/ui/FCSketch.h"
#include "ui/Image.h"
#include "ui/controls/ScrollView.h"
#include "ui/controls/Toolbar.h"
#include "ui/present/ViewController.h"

#include <memory>

class FCSketchViewController;

// Told what became of the picture (all required). Not owned.
class FCSketchViewControllerDelegate {
public:
    virtual ~FCSketchViewControllerDelegate() = default;
    virtual void sketchControllerDidFinishSketchingImage(FCSketchViewController& controller,
                                                         std::shared_ptr<platform::ui::Image> image,
                                                         unsigned imageId) = 0;
    virtual void sketchControllerDidCancel(FCSketchViewController& controller) = 0;
    virtual void sketchControllerDidDeleteImageWithId(FCSketchViewController& controller,
                                                      unsigned imageId) = 0;
};

// Draws the sketch's strokes: reddish, 2 points wide, round caps.
class FCSketchView : public platform::ui::View {
public:
    explicit FCSketchView(const platform::ui::Rect& frame, std::shared_ptr<FCSketch> sketch);
    const std::shared_ptr<FCSketch>& sketch() const { return sketch_; }
    // The strokes, as drawn (for tests and the rendered picture).
    void drawSketch(platform::ui::ImageContext& ctx) const;

protected:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;

private:
    std::shared_ptr<FCSketch> sketch_;
};

// Holds the picture and the sketch view, and turns touches into strokes: a single touch starts a
// stroke and stops the enclosing scroll view from scrolling; a double tap lets it scroll and zoom.
class FCSketchContainerView : public platform::ui::View {
public:
    FCSketchContainerView(const platform::ui::Rect& frame, std::shared_ptr<FCSketchView> sketchView);
    const std::shared_ptr<FCSketchView>& sketchView() const { return sketchView_; }
    const std::shared_ptr<FCSketch>& sketch() const { return sketchView_->sketch(); }

    void enableScrolling(bool enabled);
    void touchesBegan(const std::vector<platform::ui::Touch*>& touches) override;
    void touchesMoved(const std::vector<platform::ui::Touch*>& touches) override;
    void touchesEnded(const std::vector<platform::ui::Touch*>& touches) override;
    void touchesCancelled(const std::vector<platform::ui::Touch*>& touches) override;

private:
    void retainTouchFrom(const std::vector<platform::ui::Touch*>& touches);

    std::shared_ptr<FCSketchView> sketchView_;
    int trackedTouch_ = 0;  // identifier of the touch followed; 0: none
    bool drawing_ = false;  // since a single touch began a stroke (a double tap pans instead)
};

// A scroll view that dims its content while it scrolls (scrolling on) and shows it whole while the
// finger draws.
class FCSketchScrollView : public platform::ui::ScrollView {
public:
    using ScrollView::ScrollView;
    bool scrollOn() const { return scrollOn_; }
    // Sets the scrolling, then fades every subview to 0.5 (on) or 1 (off) over 0.5 s.
    void setScrollEnabled(bool enabled);

private:
    bool scrollOn_ = true;
};

class FCSketchViewController : public platform::ui::ViewController, private platform::ui::ScrollViewDelegate {
public:
    FCSketchViewController(std::shared_ptr<const platform::ui::Image> image, unsigned imageId);
    ~FCSketchViewController() override;

    FCSketchViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(FCSketchViewControllerDelegate* delegate) { delegate_ = delegate; }
    unsigned imageId() const { return imageId_; }
    const std::shared_ptr<const platform::ui::Image>& image() const { return image_; }
    FCSketchScrollView& scrollView();
    platform::ui::Toolbar& toolbar();
    FCSketchContainerView& mainView();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void doneAction();
    void undoAction();
    void redoAction();
    void deleteAction();
    // The picture with the strokes over it, at the picture's size times factor, over black.
    std::shared_ptr<platform::ui::Image> createImageScaledBy(float factor);

private:
    platform::ui::View* viewForZoomingInScrollView(platform::ui::ScrollView&) override {
        return mainView_.get();
    }

    FCSketchViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<const platform::ui::Image> image_;
    unsigned imageId_;
    std::shared_ptr<FCSketchScrollView> scrollView_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    std::shared_ptr<FCSketchContainerView> mainView_;
};
