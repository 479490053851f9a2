// Every setting the application stores, declared once: its key (QVPreferenceKeys.h) or the family of
// keys it belongs to, the type of its value, its default and the values it may take. QVAppPreferences
// registers the defaults and the check of the values from this table, so that the store's typed getters
// answer a saved value outside them with the default, as a value no screen stores is damage. The one
// rule across keys, a menu order holding every category once, is QVAppPreferences::menuOrder's.
#pragma once

#include "model/units/QVConversionUnitType.h"
#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct QVPreference {
    // How the keys of the row are made.
    enum class Family {
        Single,        // the key itself
        MenuPosition,  // the prefix and a menu position, 0 to QVAppPreferences::kMenuPositions - 1
        Conversion,    // the prefix and a category's internal name
        MenuFlag,      // a category's internal name alone
    };
    enum class Type { Bool, Integer, String, Data };
    // What a value must be besides its type.
    enum class Values {
        Any,         // every value of the type
        Range,       // an integer from minimum to maximum
        Category,    // the number of a category (QVAppPreferences::allUnits)
        Conversion,  // a conversion in stored form of the key's category, naming units of it only
    };

    const char* key;  // the key, or the family's prefix ("" for the menu flags)
    Family family;
    Type type;
    Values values;
    // A single Bool's (0 or 1) or Integer's default; the families' differ by member (their category or
    // position) and the picture has none.
    std::optional<std::int64_t> defaultValue;
    std::int64_t minimum = 0, maximum = 0;  // of a Range
};

class QVPreferenceTable {
public:
    QVPreferenceTable() = delete;

    // The rows, in the order of QVPreferenceKeys.h.
    static std::span<const QVPreference> rows();

    // A key's row and the member of its family the key names (the category, or the menu position; 0
    // for a single key); nullopt for a key the application does not store. Only the exact spellings
    // the families make are members.
    struct Member {
        const QVPreference* row;
        int index;
    };
    static std::optional<Member> find(std::string_view key);

    // The default of a key, made when it is read (UserDefaults::DefaultMaker); null for a key without.
    static platform::Value defaultValue(std::string_view key);
    // Whether a saved value is of the key's type and among its values (UserDefaults::ValueCheck); every
    // value of a key the table does not hold.
    static bool isValid(std::string_view key, const platform::Value& value);

    // The conversion of a category before the user has made one, in stored form; nullopt for a number
    // that names no category.
    static std::optional<std::string> defaultConversionForType(QVConversionUnitType type);
};
