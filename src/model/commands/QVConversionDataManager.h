// The conversion the screen shows: the current conversion of its category, the error of the last
// edit, and the bounds of the ranges the category view maps onto its animation. It makes the edits
// of the view and the units table, recomputes the bounds after each, announces every change, and
// keeps each category's current conversion as one text in the user defaults under
// kQVConversionForKeyPrefix + the category's internal name. Main thread only.
#pragma once

#include "model/ModelNotifications.h"
#include "model/commands/QVCommandConversion.h"
#include "model/commands/QVCommandConversionError.h"
#include "model/units/QVConversionItem.h"
#include "platform/DateFormatter.h"
#include "platform/Decimal.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVConversionDataManager {
public:
    QVConversionDataManager() = default;
    QVConversionDataManager(const QVConversionDataManager&) = delete;
    QVConversionDataManager& operator=(const QVConversionDataManager&) = delete;

    static QVConversionDataManager& sharedManager();

    // Stores the current conversion under its category's key and the category as
    // kQVLastLaunchUnitTypeKey, then writes the store; nothing without a conversion or while an edit
    // error is held.
    void saveToPreferences();
    // Makes the stored conversion of the category current (category 0: nothing). A stored text that
    // does not read, or names another category or units outside it, is reported and the category's
    // registered default is loaded instead. Posts kQVDataDidLoadFromPreferencesNotification; for currencies
    // then applies the rate the registry has now.
    void loadFromPreferencesForType(QVConversionUnitType type);

    // The edits: with no conversion nothing happens. The edit's error (or none) is kept; the bounds
    // are recomputed after a success; kQVDataDidChangeNotification is posted in every case.
    void swapSourceAndTargetUnits();
    void changeSourceUnit(int unit);
    void changeTargetUnit(int unit);
    // A new source value. On an error nothing more happens. Within the bounds they stay and
    // kQVDataSourceValueDidChangeNotification is posted; otherwise they are recomputed and
    // kQVDataDidChangeNotification posted.
    void changeSourceValue(const platform::Decimal& value, bool withinBounds);
    // A new amount in the input unit (QVCommandConversion::inputUnit), as the units table's field gives
    // it; as changeSourceValue otherwise, the bounds recomputed.
    void changeInputValue(const platform::Decimal& value);
    // A new rate for a currency pair: applies only when the current conversion is that pair (ISO codes
    // in any case). The first target amount becomes the first source amount times the factor.
    void updateCurrencyForSourceIso(const std::string& sourceIso, const std::string& targetIso,
                                    const platform::Decimal& factor, std::optional<platform::Date> date);

    // The ranges of the view: whole turns for angles, 0 to a power of ten above the value otherwise.
    void computeAutoBounds();

    // The stored text of the current conversion (nullopt without one):
    // "type|auto|sources|targets|si|source|target|date|srcMin|srcMax|tgtMin|tgtMax".
    std::optional<std::string> stringRepresentation() const;
    // Makes the conversion of a stored text current (clearing the error) and answers true; false, with
    // nothing changed, for a text without 12 fields, with a field that does not read, or with a unit
    // outside the text's category.
    bool populateFromString(std::string_view text);
    // "flag~unit~value~" per item; empty for no items.
    static std::string stringForArray(const std::vector<QVConversionItem>& items);
    // The inverse, three pieces per item (a trailing incomplete group ignored); nullopt when a piece does
    // not read.
    static std::optional<std::vector<QVConversionItem>> arrayFromString(std::string_view text);

    const std::shared_ptr<QVCommandConversion>& commandConversion() const { return commandConversion_; }
    void setCommandConversion(std::shared_ptr<QVCommandConversion> conversion) {
        commandConversion_ = std::move(conversion);
    }
    const std::optional<QVCommandConversionError>& commandConversionError() const {
        return commandConversionError_;
    }
    void setCommandConversionError(std::optional<QVCommandConversionError> error) {
        commandConversionError_ = error;
    }
    const std::optional<platform::Decimal>& sourceMinBound() const { return sourceMinBound_; }
    const std::optional<platform::Decimal>& sourceMaxBound() const { return sourceMaxBound_; }
    const std::optional<platform::Decimal>& targetMinBound() const { return targetMinBound_; }
    const std::optional<platform::Decimal>& targetMaxBound() const { return targetMaxBound_; }
    void setSourceMinBound(std::optional<platform::Decimal> v) { sourceMinBound_ = v; }
    void setSourceMaxBound(std::optional<platform::Decimal> v) { sourceMaxBound_ = v; }
    void setTargetMinBound(std::optional<platform::Decimal> v) { targetMinBound_ = v; }
    void setTargetMaxBound(std::optional<platform::Decimal> v) { targetMaxBound_ = v; }

    // Units of the first source and target items (0 when absent); the category (0 without a
    // conversion); the values (nullopt without a conversion or with an empty list).
    int sourceUnit() const;
    int targetUnit() const;
    QVConversionUnitType conversionType() const;
    std::optional<platform::Decimal> sourceValue() const;
    std::optional<platform::Decimal> targetValue() const;
    // The unit the person gave the amount in and the quantity in it (QVCommandConversion::inputUnit):
    // what the units table shows; 0 and nullopt without a conversion.
    int inputUnit() const;
    std::optional<platform::Decimal> inputValue() const;

private:
    void applyEdit(QVCommandConversion::Result result);
    // After an edit of the source value: on an error nothing; else the bounds kept or recomputed, and
    // the notification of either.
    void sourceValueDidChange(bool withinBounds);
    // populateFromString, also refusing a text of another category than `expected` (0: any).
    bool populate(std::string_view text, QVConversionUnitType expected);

    std::shared_ptr<QVCommandConversion> commandConversion_;  // null until one is adopted or loaded
    std::optional<QVCommandConversionError>
        commandConversionError_;  // of the last edit; nullopt after success
    std::optional<platform::Decimal> sourceMinBound_, sourceMaxBound_;  // in the source unit
    std::optional<platform::Decimal> targetMinBound_, targetMaxBound_;  // in the target unit
};
