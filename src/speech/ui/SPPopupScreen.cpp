/*
 * Presents SPPopup pop-ups on screen, driven by the pop-up's notifications in order: popupShown
 * builds the views in a new key window and starts the appear animation, popupPresented lets
 * interaction back in, popupChanged refreshes the views, popupDismissing runs the shrink and fade,
 * and popupDismissed takes the window away. Each pop-up's views live in one SPPopupViews entry of
 * shown_, found again by comparing the pop-up's address through its weak pointer. Interaction is
 * suspended and resumed per entry, so every begin on the application is matched by one end, also
 * when the screen is destroyed. Orientation changes reach the boxes through work queued on the run
 * loop and guarded by alive_.
 */
#include "speech/ui/SPPopupScreen.h"

#include "platform/Assert.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "speech/ui/SpeechImages.h"
#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/Transaction.h"
#include "ui/present/ViewAnimation.h"

#include <cmath>

using namespace platform::ui;

namespace speechui {
namespace {

LayerTransform boxTransform(double scale) {
    return LayerTransform::scaleBy(scale, scale);
}

// Either image may be null, which leaves that state's background unset. The title is white, and
// half-transparent white while the button is disabled.
std::shared_ptr<Button> makeButton(const std::shared_ptr<const Image>& normal,
                                   const std::shared_ptr<const Image>& pressed, int leftCap) {
    auto button = Button::create();
    if (normal) button->setBackgroundImage(normal->stretchable(leftCap, 0), kControlStateNormal);
    if (pressed) button->setBackgroundImage(pressed->stretchable(leftCap, 0), kControlStateHighlighted);
    button->setTitleColor(Color::white(1), kControlStateNormal);
    button->setTitleColor(Color::white(1, 0.5f), kControlStateDisabled);
    button->titleLabel().setFont(Font::boldSystemFont(17));
    return button;
}

// Copies only the pop-up's title, enabled flag and alpha; the button's frame comes from layOut.
void showButton(Button& view, const SPPopupButton& state) {
    view.setTitle(state.title, kControlStateNormal);
    view.setEnabled(state.enabled);
    view.setAlpha(static_cast<float>(state.alpha));
}

}  // namespace

SPPopupScreen::SPPopupScreen(Application& application) : application_(application) {
    // The application takes the turn from the same notification; the boxes follow on the next pass.
    platform::NotificationCenter::defaultCenter().addObserver(
        kDeviceOrientationDidChangeNotification, nullptr,
        [this, alive = std::weak_ptr<bool>(alive_)](const platform::Notification&) {
            // The closure checks alive_ because removeObserver in the destructor stops only later
            // notifications: work already queued on the run loop still runs after the screen is
            // gone, and it then finds the weak pointer expired and does nothing.
            platform::RunLoop::current().perform([this, alive] {
                if (alive.lock()) interfaceTurned();
            });
        },
        this);
}

// Flooring keeps the box on whole points: a window 375 wide and 667 tall puts the centre at (187,
// 333).
void SPPopupScreen::interfaceTurned() {
    for (auto& views : shown_) {
        const Rect all = views->window->bounds();
        views->background->setFrame(all);
        views->box->setCenter({std::floor(all.size.width / 2), std::floor(all.size.height / 2)});
    }
}

SPPopupScreen::~SPPopupScreen() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The previous presenter is restored only while this one is still current, so a presenter
    // installed after this one stays in place.
    if (installed_ && SPPopup::presenter() == this) SPPopup::setPresenter(previous_);
    // An application being destroyed has let go of its windows already.
    if (Application::shared() != &application_) return;
    for (auto& views : shown_) {
        // Ends interaction-ignoring only for entries that began it, so the application's begin and
        // end calls stay balanced.
        if (views->ignoringInteraction) application_.endIgnoringInteractionEvents();
        if (views->spinner) views->spinner->stopAnimating();
        application_.removeWindow(*views->window);
    }
}

// Repeated calls do nothing, so previous_ keeps the presenter found by the first call.
void SPPopupScreen::install() {
    if (installed_) return;
    previous_ = SPPopup::presenter();
    SPPopup::setPresenter(this);
    installed_ = true;
}

std::shared_ptr<const Image> SPPopupScreen::buttonImageOfState(unsigned state) {
    // The state is compared exactly, so any other value, 0 included, gives the plain button image.
    if (state == 1) return speechPicture(SpeechPicture::ButtonPressed);
    if (state == 0xFF000000u) return speechPicture(SpeechPicture::DefaultButton);
    return speechPicture(SpeechPicture::Button);
}

SPPopupViews* SPPopupScreen::find(const SPPopup& popup) {
    // A pop-up that has already been destroyed locks to null and never matches, since the argument
    // is a live reference.
    for (auto& views : shown_)
        if (views->popup.lock().get() == &popup) return views.get();
    return nullptr;
}

const SPPopupViews* SPPopupScreen::viewsFor(const SPPopup& popup) const {
    return const_cast<SPPopupScreen*>(this)->find(popup);
}

void SPPopupScreen::build(SPPopup& popup, SPPopupViews& views) {
    // The record pop-up's box starts square, 286 by 286, and layOut later resizes it to the
    // pop-up's own height. Every other box is 286 by 180.
    auto* record = dynamic_cast<SPRecordPopup*>(&popup);
    views.box = std::make_shared<SPPopupView>(Rect{{0, 0}, {kBoxWidth, record ? kBoxWidth : kBoxHeight}});

    views.title = Label::create();
    views.title->setBackgroundColor(Color::clear());
    views.title->setTextAlignment(TextAlignment::Center);
    views.title->setTextColor(Color::white(1));
    views.title->setFont(Font::boldSystemFont(17));
    views.title->setShadowColor(Color::black());
    views.title->setShadowOffset({0, -1});
    views.box->addSubview(views.title);

    const std::weak_ptr<SPPopup> weak = popup.weak_from_this();
    views.button = makeButton(buttonImageOfState(0), buttonImageOfState(1), 5);
    views.button->setIdentifier("speech.popup.button");
    // The handlers hold the pop-up only weakly, so a press that arrives after the pop-up is gone
    // does nothing.
    views.button->addTarget(this, kControlEventTouchUpInside, [weak](Control&) {
        if (const std::shared_ptr<SPPopup> shown = weak.lock()) shown->pressButton(&shown->button());
    });
    views.box->addSubview(views.button);

    views.logo = ImageView::create(speechPicture(SpeechPicture::Logo));
    views.box->addSubview(views.logo);

    if (dynamic_cast<SPLoadingPopup*>(&popup)) {
        views.spinner = std::make_shared<SPLoadingIndicator>(Rect{{0, 0}, {25, 25}});
        views.box->addSubview(views.spinner);
    }
    if (record) {
        views.microphone = std::make_shared<SPRecordPopupMicrophoneView>(Rect{{43, 25}, {200, 200}});
        views.box->addSubview(views.microphone);
        // This must come after addSubview: placeBackground inserts the microphone's background at
        // the microphone's own index, directly beneath it.
        views.microphone->placeBackground(views.box.get());
        views.mark = Label::create();
        views.mark->setBackgroundColor(Color::clear());
        views.mark->setTextColor(Color::white(1));
        views.mark->setFont(Font::boldSystemFont(60));
        views.mark->setTextAlignment(TextAlignment::Center);
        // The result mark starts invisible; update later sets its alpha from the pop-up's
        // markVisible.
        views.mark->setAlpha(0);
        views.box->addSubview(views.mark);
        // The record pop-up's second button uses the default-button image variant, with a 6-point
        // cap instead of 5.
        views.cancelButton = makeButton(buttonImageOfState(0xFF000000u), buttonImageOfState(1), 6);
        views.cancelButton->setIdentifier("speech.popup.cancel");
        views.cancelButton->addTarget(this, kControlEventTouchUpInside, [weak](Control&) {
            const std::shared_ptr<SPPopup> shown = weak.lock();
            if (auto* recording = dynamic_cast<SPRecordPopup*>(shown.get()))
                recording->pressButton(&recording->cancelButton());
        });
        views.box->addSubview(views.cancelButton);
    }
}

// Lays the box out for its current height. For a 180-high box and a 37-high button, the button
// sits at y = 180 − 37 − 13 = 130, 264 wide from x = 11. The spinner lands at x = floor(130.5) =
// 130 and y = floor(77.5) − 15 = 62. A record pop-up takes each button's x and width from its own
// state, which is how its two buttons share the bottom row.
void SPPopupScreen::layOut(SPPopup& popup, SPPopupViews& views) {
    auto* record = dynamic_cast<SPRecordPopup*>(&popup);
    const float width = kBoxWidth;
    const float height = record ? static_cast<float>(record->height()) : kBoxHeight;
    views.box->setBounds({{0, 0}, {width, height}});

    const Size titleSize = views.title->sizeThatFits({width - 20, 1000});
    views.title->setFrame({{10, 14}, {width - 20, titleSize.height}});

    const float buttonHeight = views.button->sizeThatFits({width, 1000}).height;
    const float buttonY = height - buttonHeight - 5 - 8;
    const SPPopupButton& main = popup.button();
    const float mainWidth = record ? static_cast<float>(main.width) : width - 22;
    const float mainX = record ? static_cast<float>(main.x) : 11;
    views.button->setFrame({{mainX, buttonY}, {mainWidth, buttonHeight}});
    if (views.cancelButton) {
        const SPPopupButton& cancel = record->cancelButton();
        views.cancelButton->setFrame(
            {{static_cast<float>(cancel.x), buttonY}, {static_cast<float>(cancel.width), buttonHeight}});
    }

    if (const auto& image = views.logo->image()) {
        const Size logo = image->size();
        // The logo keeps a 14-point right margin, and its bottom edge sits 65 points above the
        // box's bottom.
        views.logo->setFrame({{width - logo.width - 14, height - logo.height - 45 - 20}, logo});
    }
    if (views.spinner) {
        const Rect spinner{{std::floor((width - 25) / 2), std::floor((height - 25) / 2) - 15}, {25, 25}};
        views.spinner->setFrame(spinner);
        if (views.mark) {
            const Size mark = views.mark->sizeThatFits({width, 1000});
            // The mark is centred on the spinner's centre, 12.5 points into the 25-point spinner
            // frame, whatever size its text fits.
            views.mark->setFrame(
                {{spinner.origin.x + 12.5f - mark.width / 2, spinner.origin.y + 12.5f - mark.height / 2},
                 mark});
        }
    }
}

void SPPopupScreen::update(SPPopup& popup, SPPopupViews& views, bool animated) {
    views.title->setText(popup.title());
    showButton(*views.button, popup.button());
    auto* record = dynamic_cast<SPRecordPopup*>(&popup);
    // Pop-ups other than the record pop-up only refresh their text and lay out again, with no
    // animation.
    if (!record) {
        layOut(popup, views);
        return;
    }
    showButton(*views.cancelButton, record->cancelButton());
    views.mark->setText(record->mark());
    views.microphone->setLevel(record->level());
    // The spinner starts and stops outside the animation block, since its rotation runs on its own
    // layer animation.
    if (record->spinnerAnimating())
        views.spinner->startAnimating();
    else
        views.spinner->stopAnimating();
    auto changes = [&] {
        layOut(popup, views);
        views.microphone->setMicrophoneAlpha(record->microphoneVisible() ? 1 : 0);
        views.spinner->setAlpha(record->spinnerAnimating() ? 1 : 0);
        views.mark->setAlpha(record->markVisible() ? 1 : 0);
    };
    // The old height is read before changes runs, because layOut rewrites the bounds. Only an
    // animated call that changes the height is animated; a level or mark change alone applies at
    // once.
    const bool resizing = views.box->bounds().size.height != record->height();
    if (animated && resizing)
        ViewAnimation::animate(kLayoutSeconds, changes);
    else
        changes();
}

void SPPopupScreen::suspend(SPPopupViews& views) {
    // The flag makes suspend and resume idempotent. Dismissal can begin before popupPresented has
    // resumed, and the application is still asked to ignore events only once.
    if (views.ignoringInteraction) return;
    views.ignoringInteraction = true;
    application_.beginIgnoringInteractionEvents();
}

void SPPopupScreen::resume(SPPopupViews& views) {
    if (!views.ignoringInteraction) return;
    views.ignoringInteraction = false;
    application_.endIgnoringInteractionEvents();
}

void SPPopupScreen::popupShown(SPPopup& popup) {
    // A second popupShown for a pop-up already on screen does nothing.
    if (find(popup)) return;
    auto owned = std::make_unique<SPPopupViews>();
    SPPopupViews& views = *owned;
    views.popup = popup.weak_from_this();
    build(popup, views);
    QV_ASSERT(views.box != nullptr, "No view created for SPPopup.");

    views.window = application_.makeWindow(Application::kWindowLevelAlert);
    application_.makeKeyWindow(*views.window);
    const Rect all = views.window->bounds();
    views.background = std::make_shared<SPPopupBackgroundView>(all);
    // Escape is the pop-up's Cancel, as a press of that button.
    views.background->setEscapeAction([weak = popup.weak_from_this()] {
        const std::shared_ptr<SPPopup> shown = weak.lock();
        if (SPPopupButton* cancel = shown ? shown->cancellingButton() : nullptr) shown->pressButton(cancel);
    });
    views.window->addSubview(views.background);
    views.background->addSubview(views.box);
    // The entry goes into shown_ before update and the animations, so find already sees it if the
    // pop-up calls back during them.
    shown_.push_back(std::move(owned));

    update(popup, views, false);
    views.box->setCenter({std::floor(all.size.width / 2), std::floor(all.size.height / 2)});
    // Loading pop-ups spin from the start. A record pop-up's spinner follows its spinnerAnimating
    // state, set in update.
    if (views.spinner && !dynamic_cast<SPRecordPopup*>(&popup)) views.spinner->startAnimating();

    // Grows past its size, back under it, then to it; the vignette fades in meanwhile.
    views.box->layer()->setTransform(boxTransform(1));
    KeyframeAnimation grow("transform");
    grow.setValues({boxTransform(0.01), boxTransform(1.1), boxTransform(0.9), boxTransform(1)});
    const double total = SPPopup::kAppearSeconds;
    // With a total of T seconds, the box reaches 1.1 at 0.2 s, 0.9 at about 0.267 s and 1 at T.
    // The key times are these moments divided by T.
    grow.setKeyTimes({0, 0.2 / total, (0.2 + 1.0 / 15) / total, 1});
    grow.setDuration(total);
    views.box->layer()->addAnimation(grow, "appear");
    // The model alpha is set to 1, and the fade only animates the way there, from 0 over 0.2 s.
    views.background->setAlpha(1);
    BasicAnimation fade("opacity");
    fade.setFromValue(0.0);
    fade.setToValue(1.0);
    fade.setDuration(0.2);
    views.background->layer()->addAnimation(fade, "appear");
    // Touches stay off from here until popupPresented resumes them.
    suspend(views);
}

void SPPopupScreen::popupPresented(SPPopup& popup) {
    // Resumes interaction suspended in popupShown, once the pop-up reports its appearance done.
    if (SPPopupViews* views = find(popup)) resume(*views);
}

void SPPopupScreen::popupChanged(SPPopup& popup) {
    if (SPPopupViews* views = find(popup)) update(popup, *views, true);
}

void SPPopupScreen::popupDismissing(SPPopup& popup, bool animated) {
    SPPopupViews* views = find(popup);
    // An unanimated dismissal leaves the views as they are until popupDismissed removes the
    // window.
    if (!views || !animated) return;
    suspend(*views);
    const double now = mediaTime();
    const LayerTransform shown =
        std::get<LayerTransform>(views->box->layer()->presentationValue("transform", now));
    // The final scale and alpha go into the model first, so the box stays shrunk and the vignette
    // hidden after the animations end.
    views->box->layer()->setTransform(boxTransform(0.6));
    BasicAnimation shrink("transform");
    shrink.setFromValue(shown);
    shrink.setToValue(boxTransform(0.6));
    shrink.setDuration(SPPopup::kDismissSeconds);
    views->box->layer()->addAnimation(shrink, "appear");
    const double opacity = std::get<double>(views->background->layer()->presentationValue("opacity", now));
    views->background->setAlpha(0);
    BasicAnimation fade("opacity");
    fade.setFromValue(opacity);
    fade.setToValue(0.0);
    fade.setDuration(SPPopup::kDismissSeconds);
    views->background->layer()->addAnimation(fade, "appear");
}

void SPPopupScreen::popupDismissed(SPPopup& popup) {
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        // The entry is matched by address against find's result. Erasing invalidates the iterator,
        // which is why the loop returns at once.
        if (it->get() != find(popup)) continue;
        SPPopupViews& views = **it;
        resume(views);
        if (views.spinner) views.spinner->stopAnimating();
        // Interaction is resumed and the spinner stopped before the window goes, which keeps the
        // application's ignore count balanced.
        application_.removeWindow(*views.window);
        shown_.erase(it);
        return;
    }
}

}  // namespace speechui
