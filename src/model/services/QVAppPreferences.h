// The application's settings in the user-defaults store: the default and the check of every setting
// (QVPreferenceTable.h, registered once at start, each default made when it is first read), the keys of
// the per-category and per-menu-position families, the categories and the menu, and the picture of the
// person shown by the currency view. Readers elsewhere read the settings straight from the store's typed
// getters, which answer a damaged value with the default; the menu through menuOrder and favoriteUnits.
#pragma once

#include "model/units/QVConversionUnitType.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QVAppPreferences {
public:
    QVAppPreferences() = delete;

    // Registers the default of every setting in the standard store's registered domain, and the check
    // of the values its typed getters take. Stored values still win over the defaults.
    static void registerPreferences();

    // The twenty categories in the default menu order: 1 to 18, 20, 21.
    static std::vector<QVConversionUnitType> allUnits();
    // The categories stored at menu positions 0 to 19 when they are every category once; otherwise the
    // order was damaged, and it is the default order.
    static std::vector<QVConversionUnitType> menuOrder();
    // The categories of menuOrder whose menu flag (the category's internal name) is set; with fewer
    // than kMinimumMenuCategories set, the first others of menuOrder too, up to that many.
    static std::vector<QVConversionUnitType> favoriteUnits();

    // kQVConversionForKeyPrefix + internal name; nullopt for a number that names no category.
    static std::optional<std::string> keyForConversionForType(QVConversionUnitType type);
    // The registered default of kQVConversionForKeyPrefix + internal name (what a damaged stored conversion
    // falls back to); nullopt for a number that names no category.
    static std::optional<std::string> defaultConversionForType(QVConversionUnitType type);
    // kQVConversionIndexKeyPrefix + position.
    static std::string keyForConversionIndex(int position);

    // The person's picture: the bytes of the file kQVPersonPictureFileKey names beside the settings file
    // (a plain file name of ours, a regular file, not a link, of at most kLongestPersonPicture bytes), else
    // those an earlier version kept under kQVPersonPictureKey, else those of the bundle's
    // "contact-unknown.png"; nullopt when none exists. (Bytes of an image file; the drawing layer decodes
    // them.)
    static std::optional<std::vector<std::uint8_t>> personImage();
    // Keeps the picture bytes as a file of their own beside the settings file, the settings holding its
    // name alone, and removes a picture kept inside them; or, for nullopt, removes both. Then writes
    // the store, and removes the file it named before (a regular file of ours only: nothing else a
    // damaged or edited store names is ever removed). False, nothing changed and no new file left, when
    // the bytes are more than kLongestPersonPicture or the file or the store cannot be written. (The
    // application scales a picture to what the screens show first: QVPersonPicture.)
    static bool setPersonImageData(const std::optional<std::vector<std::uint8_t>>& data);
    // Removes what picture writes killed midway left beside the settings ("person-picture-….tmp-XXXXXX"),
    // once in the process's life and only when the settings folder is free (every picture write holds
    // it); never waits.
    static void sweepPersonPictureFiles();
    // The picture an earlier version kept inside the settings, while it is there.
    static std::optional<std::vector<std::uint8_t>> inlinePersonImageData();
    // Moves that picture, when it can be no picture's file (more than kLongestPersonPicture bytes),
    // out of the settings into a file beside them that the settings do not name
    // ("person-picture-earlier-…"): the bytes are kept, the settings no longer carry them. False,
    // nothing changed, when there is none or the file or the store cannot be written.
    static bool setInlinePersonImageAside();
    static constexpr std::size_t kLongestPersonPicture = std::size_t{4} << 20;

    static constexpr int kMenuPositions = 20;
    // The menu shows at least this many categories: one per slice of its wheel.
    static constexpr int kMinimumMenuCategories = 10;
    // kQVNumberOfDigitsKey lies within 0 and this (QVPreferenceTable.h).
    static constexpr int kMaximumNumberOfDigits = 15;
};
