// The currency category's picture: an open safe with the user's framed photograph and an ornament,
// and before it four piles of bank notes, two for the source amount (left) and two for the target
// amount (right). The piles grow with the percentage, each side scaled by its amount against the
// larger of the two. A tap or a vertical drag sets the percentage from the touch's height.
#pragma once

#include "views/QVBankNoteLayer.h"
#include "views/QVBaseConversionView.h"

#include <array>
#include <optional>

class QVCurrencyView : public QVBaseConversionView {
public:
    explicit QVCurrencyView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeCurrency; }
    void sizeFrameAndLayersToOrientation() override;
    // The piles follow the model's amounts at the current percentage; the argument is not used.
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // One of "safe-item-1" .. "safe-item-5", by rand().
    static std::string randomImageName();
    // The four pile heights for amounts a and b at percentage p, each pile at most fullHeight: outer
    // left, inner left, inner right, outer right. Nothing when an amount is missing or not a number.
    static std::optional<std::array<float, 4>> pileHeights(std::optional<double> source,
                                                           std::optional<double> target, float percentage,
                                                           float fullHeight);
    // The piles to the heights of the model's amounts, over 1 s.
    void animateBankNotes();
    void moveToLocation(Point location);

    const std::shared_ptr<Layer>& photoLayer() const { return photoLayer_; }
    const std::shared_ptr<Layer>& funItemLayer() const { return funItemLayer_; }
    const std::shared_ptr<Layer>& safeBackgroundLayer() const { return safeBackgroundLayer_; }
    // Outer left, inner left, outer right, inner right.
    const std::shared_ptr<QVBankNoteLayer>& bankNoteBottomLeft() const { return bankNoteBottomLeft_; }
    const std::shared_ptr<QVBankNoteLayer>& bankNoteSecondBottomLeft() const {
        return bankNoteSecondBottomLeft_;
    }
    const std::shared_ptr<QVBankNoteLayer>& bankNoteBottomRight() const { return bankNoteBottomRight_; }
    const std::shared_ptr<QVBankNoteLayer>& bankNoteSecondBottomRight() const {
        return bankNoteSecondBottomRight_;
    }

private:
    std::shared_ptr<Layer> photoLayer_;
    std::shared_ptr<Layer> funItemLayer_;
    std::shared_ptr<Layer> safeBackgroundLayer_;
    std::shared_ptr<QVBankNoteLayer> bankNoteBottomLeft_;
    std::shared_ptr<QVBankNoteLayer> bankNoteSecondBottomLeft_;
    std::shared_ptr<QVBankNoteLayer> bankNoteBottomRight_;
    std::shared_ptr<QVBankNoteLayer> bankNoteSecondBottomRight_;
};
