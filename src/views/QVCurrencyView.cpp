/*
 * Draws the currency picture from layers made in the constructor and framed in
 * sizeFrameAndLayersToOrientation(), which lays out the safe, photo, ornament and four bank-note
 * piles and then calls animateBankNotes(). That method reads the shared data manager's source and
 * target amounts and turns them, with the current percentage, into four heights through
 * pileHeights() and sidePiles(). It then animates each pile to its height. Taps and pans turn the
 * touch's vertical share into a percentage and run the same animation again, with a sound.
 */
#include "views/QVCurrencyView.h"

#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"
#include "ui/services/Photos.h"
#include "views/QVTouchRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

// A missing or NaN decimal becomes no amount, which makes pileHeights() give nothing.
std::optional<double> amount(const std::optional<platform::Decimal>& value) {
    if (!value || value->isNaN()) return std::nullopt;
    return value->toDouble();
}

// The two piles of a side for a percentage: the first fills to the full height, then the second.
std::pair<float, float> sidePiles(float percentage, float full) {
    // The clamp keeps each height within 0..full, so a percentage below 0 or above 100 cannot
    // overdraw a pile.
    auto clamp = [full](float h) { return std::clamp(h, 0.0f, full); };
    // Below 50 only the first pile grows, reaching full at 50; above it the first stays full and
    // the second takes the rest: with full 70, 25 gives {35, 0} and 75 gives {70, 35}. Ceil below
    // 50 makes any small nonzero share show at least one unit (0.1 gives 1).
    if (percentage < 50) {
        return {clamp(std::ceil(static_cast<float>(2.0 * full * percentage / 100))), 0};
    }
    return {full, clamp(std::floor(static_cast<float>(2.0 * full * (percentage - 50) / 100)))};
}

}  // namespace

QVCurrencyView::QVCurrencyView(const Rect& frame)
    : QVBaseConversionView(frame),
      photoLayer_(Layer::create()),
      funItemLayer_(Layer::create()),
      safeBackgroundLayer_(Layer::create()),
      bankNoteBottomLeft_(QVBankNoteLayer::create()),
      bankNoteSecondBottomLeft_(QVBankNoteLayer::create()),
      bankNoteBottomRight_(QVBankNoteLayer::create()),
      bankNoteSecondBottomRight_(QVBankNoteLayer::create()) {
    // Sublayers go in this order: the safe background first, then the four piles, then the photo
    // and the ornament last.
    layer()->addSublayer(safeBackgroundLayer_);
    layer()->addSublayer(bankNoteBottomLeft_);
    layer()->addSublayer(bankNoteSecondBottomLeft_);
    layer()->addSublayer(bankNoteBottomRight_);
    layer()->addSublayer(bankNoteSecondBottomRight_);
    layer()->addSublayer(photoLayer_);
    layer()->addSublayer(funItemLayer_);
    photoLayer_->setBorderColor(Color::white(1));
    photoLayer_->setBorderWidth(2);
    photoLayer_->setBackgroundColor(QVAppVisuals::currencyPhotoColor());
    photoLayer_->setShadowColor(Color::black());
    photoLayer_->setShadowOpacity(0.5f);
    funItemLayer_->setBackgroundColor(Color::clear());
    // The ornament is chosen at random once, when the view is made, and keeps its image across
    // layouts.
    funItemLayer_->setContents(
        QVImageLoader::sharedImageLoader().resourceImageNamed(randomImageName(), "png", true));
}

std::string QVCurrencyView::randomImageName() {
    return "safe-item-" + std::to_string(std::rand() % 5 + 1);
}

void QVCurrencyView::sizeFrameAndLayersToOrientation() {
    const bool tablet = isTablet();
    const float k = tablet ? 2 : 1;  // the tablet's picture is twice the phone's
    // The other frames are offsets from this centred safe: on the phone the photo sits at (135,
    // 69) from its corner, 40 x 40, and on the tablet at (270, 138), 80 x 80.
    safeBackgroundLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    const Rect safe = safeBackgroundLayer_->frame();
    photoLayer_->setFrame({safe.minX() + 135 * k, safe.minY() + 69 * k, 40 * k, 40 * k});
    funItemLayer_->setFrame({safe.minX() + 60 * k, safe.minY() + 74 * k, 50 * k, 50 * k});
    safeBackgroundLayer_->setContents(
        QVImageLoader::sharedImageLoader().resourceImageNamed("safe", "png", true));
    // A stored picture that does not decode leaves the frame empty; one larger than the frame is
    // decoded no larger than it shows.
    const std::optional<std::vector<std::uint8_t>> person = QVAppPreferences::personImage();
    // The photo is decoded at the layer's width in pixels: 40 points at a screen scale of 2 gives
    // 80.
    const int side = static_cast<int>(
        std::lround(photoLayer_->frame().width() * platform::ui::DeviceProfile::current().screenScale()));
    // With no stored picture the photo's contents are set to null.
    photoLayer_->setContents(person ? platform::ui::decodePhoto(*person, nullptr, side) : nullptr);

    const Rect piles{safe.minX() + 32 * k, safe.minY() + 44 * k, 172 * k, 166 * k};
    const Point vanishing{piles.width() * 0.5f, 65};
    const float width = 30 * k, depth = 28 * k, full = 70 * k;
    const float y = piles.height() - 5 * k;
    // Each pile gets the whole piles rectangle as its frame and its own starting point on a
    // baseline 5k above that rectangle's bottom; on the phone the starts are x = 6 and 41 on the
    // left and 132 and 92 on the right (172 - 40, 172 - 80).
    const float starts[] = {6 * k, 41 * k, piles.width() - 40 * k, piles.width() - 80 * k};
    const std::shared_ptr<QVBankNoteLayer> order[] = {bankNoteBottomLeft_, bankNoteSecondBottomLeft_,
                                                      bankNoteBottomRight_, bankNoteSecondBottomRight_};
    for (const auto& pile : order) pile->setFrame(piles);
    // The two right piles use bank-note type 1; the left ones keep their default.
    bankNoteBottomRight_->setBankNoteType(1);
    bankNoteSecondBottomRight_->setBankNoteType(1);
    for (size_t i = 0; i < std::size(order); ++i) {
        order[i]->configureBankNoteWithStartingPoint({starts[i], y}, vanishing, width, depth, full);
    }
    // Running the animation after the frames are set puts the piles at the model's current
    // heights.
    animateBankNotes();
}

std::optional<std::array<float, 4>> QVCurrencyView::pileHeights(std::optional<double> source,
                                                                std::optional<double> target,
                                                                float percentage, float fullHeight) {
    if (!source || std::isnan(*source) || !target || std::isnan(*target)) return std::nullopt;
    // Magnitudes: a negative amount is a pile as tall as its size, not one drawn upside down.
    const float a = std::fabs(static_cast<float>(*source));
    const float b = std::fabs(static_cast<float>(*target));
    float sourceRatio = 1, targetRatio = 1;
    // If either amount is zero both ratios stay 1, so both sides follow the percentage unscaled.
    // Example: source 50, target 200, percentage 80, full 70 gives ratios 0.25 and 1; the left
    // side at 20 gives {28, 0}, the right side at 80 gives {70, 42}, so the result is {28, 0, 70,
    // 42}.
    if (a != 0 && b != 0) {
        const float m = std::max(a, b);
        sourceRatio = a / m;
        targetRatio = b / m;
    }
    const auto [outerLeft, innerLeft] = sidePiles(percentage * sourceRatio, fullHeight);
    // On the right the inner pile fills first, mirroring the left, where the outer one does.
    const auto [innerRight, outerRight] = sidePiles(percentage * targetRatio, fullHeight);
    return std::array<float, 4>{outerLeft, innerLeft, innerRight, outerRight};
}

void QVCurrencyView::animateBankNotes() {
    const QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    const auto heights = pileHeights(amount(manager.sourceValue()), amount(manager.targetValue()),
                                     currentPercentage(), isTablet() ? 140 : 70);
    // Without both amounts the piles keep their last heights.
    if (!heights) return;
    bankNoteBottomLeft_->animateBankNotePileHeight((*heights)[0], 1);
    bankNoteSecondBottomLeft_->animateBankNotePileHeight((*heights)[1], 1);
    // Index 2 (inner right) goes to bankNoteSecondBottomRight_ and index 3 (outer right) to
    // bankNoteBottomRight_, which starts nearest the right edge.
    bankNoteSecondBottomRight_->animateBankNotePileHeight((*heights)[2], 1);
    bankNoteBottomRight_->animateBankNotePileHeight((*heights)[3], 1);
}

void QVCurrencyView::updateAnimationToPercentage(float) {
    animateBankNotes();
}

void QVCurrencyView::moveToLocation(Point location) {
    const std::optional<double> share = QVVerticalShare(*this, location);
    // A touch for which no share is given is ignored.
    if (!share) return;
    // A share of 0.25 gives 75 percent.
    animatePercentage(static_cast<float>(100 - *share * 100));
    animateBankNotes();
}

void QVCurrencyView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playCurrencySound();
}

void QVCurrencyView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    // A tap plays the sound each time; a drag plays it only when it ends, not on each move.
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playCurrencySound();
}
