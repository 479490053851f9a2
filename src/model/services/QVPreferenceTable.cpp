/*
 * Declares every stored setting as a constant array of rows and answers three questions from it:
 * which row a key belongs to, what its default is, and whether a saved value fits. find is the
 * entry point for both defaultValue and isValid. It matches single keys exactly and family keys by
 * rebuilding each member's key with QVAppPreferences' key builders. Conversion values are checked
 * against the conversion manager's unit-to-category lookup. The conversion family's defaults come
 * from a separate table of stored-form texts keyed by category number.
 */
#include "model/services/QVPreferenceTable.h"

#include "model/services/QVAppPreferences.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace {

using Family = QVPreference::Family;
using Type = QVPreference::Type;
using Values = QVPreference::Values;

// Upper bound for counters with no real limit: with a minimum of 0, such a Range row rejects only
// negative integers.
constexpr std::int64_t kNoMaximum = std::numeric_limits<std::int64_t>::max();

// find scans these rows from top to bottom and returns the first match. The trailing numbers are
// the default, then a Range's minimum and maximum; rows that leave them out get 0 for both. The
// MenuFlag row comes last and has an empty prefix.
constexpr QVPreference kRows[] = {
    // Bool and Integer settings, each its own key.
    {kQVApplicationFirstRunKey, Family::Single, Type::Bool, Values::Any, 1},
    // MathEvaluator's angle modes: 0 radians, 1 degrees, 2 grads.
    {kQVMathTrigonometryModeKey, Family::Single, Type::Integer, Values::Range, 1, 0, 2},
    {kQVCalcUsesCustomFontKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVCalcUsesGroupSeparatorKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVCalcTrigonometryUnitKey, Family::Single, Type::Integer, Values::Any, 0},
    // The settings screen offers 0 to 15 decimals; a file saying 99 would show numbers in a tiny font.
    {kQVNumberOfDigitsKey, Family::Single, Type::Integer, Values::Range, 2, 0,
     QVAppPreferences::kMaximumNumberOfDigits},
    {kQVUsageCountKey, Family::Single, Type::Integer, Values::Range, 0, 0, kNoMaximum},
    {kQVRateAfterNUsageKey, Family::Single, Type::Integer, Values::Range, 23, 0, kNoMaximum},
    {kQVSoundsKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVInternetUpdatesKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVExtendedKeyboardKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVEditorFirstLaunchKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVLastLaunchMenuKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVSquareChoiceKey, Family::Single, Type::Bool, Values::Any, 1},
    // Another number would open a main screen without a category view.
    {kQVLastLaunchUnitTypeKey, Family::Single, Type::Integer, Values::Category, 17},
    {kQVNormalizeInputKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVFreshKeyboardStyleKey, Family::Single, Type::Bool, Values::Any, 1},
    {kQVNewStandardUnitAlreadyUsedKey, Family::Single, Type::Bool, Values::Any, 0},
    {kQVPersonPictureKey, Family::Single, Type::Data, Values::Any, std::nullopt},
    {kQVPersonPictureFileKey, Family::Single, Type::String, Values::Any, std::nullopt},
    // The families: a category's current conversion, a menu position's category (by default the
    // categories in the order of QVAppPreferences::allUnits), a category's place in the menu (shown).
    {kQVConversionForKeyPrefix, Family::Conversion, Type::String, Values::Conversion, std::nullopt},
    {kQVConversionIndexKeyPrefix, Family::MenuPosition, Type::Integer, Values::Category, std::nullopt},
    {"", Family::MenuFlag, Type::Bool, Values::Any, 1},
};

// The current conversion of each category before the user has made one, in the stored form the
// conversion data manager reads.
const std::pair<QVConversionUnitType, const char*> kDefaultConversions[] = {
    {1,
     "1|0|2~102~90~|2~108~1.57079632679489661923132169163975144~|90|90|1.57079632679489661923132169163975144|"
     "(null)|0|360|0|6.28318530717958647692528676655900576"},
    {2, "2|1|4~217~1000~|4~220~92.90304~|929030.4|1000|92.90304|(null)|0|10000|0|929.0304"},
    {3, "3|1|8~3141~1~|8~3041~0.706~|0.706|1|0.706|2011-03-25T09:00:00Z|0|10|0|7.06"},
    {4, "4|0|16~463~100~|16~483~0.1~|100000|100|0.1|(null)|0|1000|0|1"},
    {5, "5|0|32~613~100~|32~612~800~|800000|100|800|(null)|0|1000|0|8000"},
    {6, "6|0|64~748~100~|64~704~748.915171~|748.915171|100|748.915171|(null)|0|1000|0|7489.15171"},
    {7,
     "7|1|128~806~100~|128~804~73.7562175569447784986464627735~|100|100|73.7562175569447784986464627735|("
     "null)|0|1000|0|737.562175569447784986464627735"},
    {8,
     "8|0|256~903~10~|256~904~2.2480892365533914449413720807999~|10|10|2.2480892365533914449413720807999|("
     "null)|0|100|0|22.480892365533914449413720807999"},
    {9,
     "9|1|512~1010~30~|512~1001~7.8404861111111~|0.078404861111111|30|7.8404861111111|(null)|0|100|2."
     "35214583333333|"
     "3402823669209384634633746074317682114550000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000"},
    {10, "10|0|1024~1102~1~|1024~1107~10.7639104~|10.7639104|1|10.7639104|(null)|0|10|0|107.639104"},
    {11,
     "11|1|2048~1223~1~2048~1205~76~|2048~1210~5~2048~1213~9.2913385826771653543307086614173228346~|1760|1."
     "76|5.774278215223097112860892388451443569|(null)|0|10|0|32.808398950131233595800524934383202"},
    {12, "12|1|4096~1314~100~|4096~1303~45.359237~|45359237|100|45.359237|(null)|0|1000|0|453.59237"},
    {13, "13|0|8192~1412~100~|8192~1418~74.569987~|74569.987|100|74.569987|(null)|0|1000|0|745.69987"},
    {14, "14|0|16384~1508~10~|16384~1513~33.863887~|33863.887|10|33.863887|(null)|0|100|0|338.63887"},
    {15, "15|0|32768~1601~10~|32768~1603~370000000~|370000000000|10|370000000|(null)|0|100|0|3700000000"},
    {16,
     "16|1|65536~1715~100~|65536~1706~160.934398712524810299801517601587859~|44.704|100|160."
     "934398712524810299801517601587859|(null)|0|1000|0|1609.34398712524810299801517601587859"},
    {17,
     "17|1|131072~1802~100~|131072~1800~37.777777777777777777777777777777777777~|310."
     "927777777777777777777777777777777777|100|37.777777777777777777777777777777777777|(null)|-459.67|1340."
     "33|-273.15|726.85"},
    {18, "18|1|262144~1900~1~|262144~1908~86400~|86400|1|86400|(null)|0|10|0|864000"},
    {20,
     "20|0|1048576~2171~1~|1048576~2115~3.785411784~|3.785411784|1|3.785411784|(null)|0|10|0|37.85411784"},
    {21, "21|0|2097152~2232~1~|2097152~2225~158.987295~|0.158987295|1|158.987295|(null)|0|10|0|1589.87295"},
};

// Fetches QVAppPreferences::allUnits afresh and searches it linearly on every call.
bool isCategory(std::int64_t number) {
    const std::vector<QVConversionUnitType> categories = QVAppPreferences::allUnits();
    return std::find(categories.begin(), categories.end(), number) != categories.end();
}

// Whether a conversion in stored form ("type|auto|flag~unit~value~...|flag~unit~value~...|...") is of
// the category and names only its units: units of another category would be converted with its factors.
bool isConversionOf(std::string_view text, QVConversionUnitType type) {
    // The first field must be the category number exactly as std::to_string writes it. For
    // category 3, "3" passes, but "03" or "+3" fail.
    const std::vector<std::string_view> fields = platform::splitText(text, '|');
    // Fields 2 and 3 are the two item lists read below, so fewer than four fields cannot be
    // checked and are rejected.
    if (fields.size() < 4 || fields[0] != std::to_string(type)) return false;
    const QVConversionManager& units = QVConversionManager::sharedManager();
    // Fields past the fourth are not examined.
    for (std::string_view items : {fields[2], fields[3]}) {
        // Three pieces an item, the unit second; a trailing incomplete item carries none.
        const std::vector<std::string_view> pieces = platform::splitText(items, '~');
        // A unit piece is checked only when another piece follows it. For "2~108~90~2~105" the
        // pieces are 2, 108, 90, 2 and 105. At 1 the code checks 108. At 4 the test 5 < 5 fails,
        // so 105 is not checked.
        for (std::size_t at = 1; at + 1 < pieces.size(); at += 3) {
            int unit = 0;
            const std::string_view piece = pieces[at];
            // The whole piece must parse as an int. Empty text, leading spaces, a "+" sign or
            // trailing characters such as "108x" reject the value.
            const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), unit);
            if (error != std::errc() || end != piece.data() + piece.size()) return false;
            // Any unit that the manager files under a category other than the key's rejects the
            // whole value.
            if (units.typeForUnit(unit) != type) return false;
        }
    }
    // Also reached when neither list holds a checked unit, so such a value passes.
    return true;
}

// Whether a value has a type is decided by platform::Value's own readers, not by this table.
bool hasType(const QVPreference& row, const platform::Value& value) {
    switch (row.type) {
        case Type::Bool:
            return value.readBool().has_value();
        case Type::Integer:
            return value.readInteger().has_value();
        case Type::String:
            return value.toString().has_value();
        case Type::Data:
            return value.isData();
    }
    // Reached only for an enumerator the switch does not name.
    return false;
}

}  // namespace

// A span over the static array, valid for the program's whole run.
std::span<const QVPreference> QVPreferenceTable::rows() {
    return kRows;
}

// Rows are tried in order. A key that starts with a family's prefix is settled by that family: it
// is a member only if it equals a key the builders make, and otherwise the answer is nullopt
// without trying later rows.
std::optional<QVPreferenceTable::Member> QVPreferenceTable::find(std::string_view key) {
    for (const QVPreference& row : kRows) {
        switch (row.family) {
            case Family::Single:
                if (key == row.key) return Member{&row, 0};
                break;
            case Family::MenuPosition:
                if (!key.starts_with(row.key)) break;
                // Each candidate key is rebuilt and compared, so the builders alone decide which
                // spellings count. Any other text carrying the prefix is not a member.
                for (int position = 0; position < QVAppPreferences::kMenuPositions; ++position)
                    if (key == QVAppPreferences::keyForConversionIndex(position))
                        return Member{&row, position};
                // Returning here instead of breaking keeps a badly formed family key from reaching
                // the rows below, the MenuFlag row among them.
                return std::nullopt;
            case Family::Conversion:
                if (!key.starts_with(row.key)) break;
                for (QVConversionUnitType type : QVAppPreferences::allUnits())
                    if (key == QVAppPreferences::keyForConversionForType(type)) return Member{&row, type};
                return std::nullopt;
            // typeForName may resolve a key that is not a category. The isCategory test screens
            // that out, and the exact comparison with internalNameForType drops any other spelling
            // typeForName accepts.
            case Family::MenuFlag: {
                // Under a category's internal name exactly.
                const QVConversionManager& manager = QVConversionManager::sharedManager();
                const QVConversionUnitType type = manager.typeForName(key);
                if (isCategory(type) && key == manager.internalNameForType(type)) return Member{&row, type};
                break;
            }
        }
    }
    // No row claimed the key.
    return std::nullopt;
}

platform::Value QVPreferenceTable::defaultValue(std::string_view key) {
    const std::optional<Member> member = find(key);
    // Keys outside the table get a null Value.
    if (!member) return platform::Value();
    const QVPreference& row = *member->row;
    // The menu position's index selects from allUnits: position 0 gets allUnits()[0], position 1
    // gets allUnits()[1], and so on.
    if (row.family == Family::MenuPosition)
        return platform::Value(QVAppPreferences::allUnits()[static_cast<std::size_t>(member->index)]);
    if (row.family == Family::Conversion) {
        // A category with no row in kDefaultConversions gets a null Value.
        std::optional<std::string> conversion = defaultConversionForType(member->index);
        return conversion ? platform::Value(std::move(*conversion)) : platform::Value();
    }
    // Rows with no default, such as the two picture keys, give null.
    if (!row.defaultValue) return platform::Value();
    // A Bool row's stored 1 becomes true and 0 becomes false. An Integer row's default is passed
    // as long long.
    return row.type == Type::Bool ? platform::Value(*row.defaultValue != 0)
                                  : platform::Value(static_cast<long long>(*row.defaultValue));
}

bool QVPreferenceTable::isValid(std::string_view key, const platform::Value& value) {
    const std::optional<Member> member = find(key);
    // Keys the table does not hold accept any value.
    if (!member) return true;
    const QVPreference& row = *member->row;
    // hasType runs first, which is what lets the cases below dereference readInteger and toString
    // without further checks.
    if (!hasType(row, value)) return false;
    switch (row.values) {
        case Values::Any:
            return true;
        case Values::Range: {
            const std::int64_t number = *value.readInteger();
            // Both bounds are inclusive. For kQVMathTrigonometryModeKey, with range 0 to 2, a
            // saved 2 passes and a saved 3 fails.
            return number >= row.minimum && number <= row.maximum;
        }
        case Values::Category:
            // Only checks membership in allUnits. Whether two menu positions hold the same
            // category is not checked here.
            return isCategory(*value.readInteger());
        case Values::Conversion:
            // member->index is the category taken from the key itself, so the stored conversion
            // must belong to the category the key names.
            return isConversionOf(*value.toString(), member->index);
    }
    // Reached only for an enumerator the switch does not name.
    return false;
}

std::optional<std::string> QVPreferenceTable::defaultConversionForType(QVConversionUnitType type) {
    // Linear scan where the first row with the number wins, and its text is copied into a new
    // string.
    for (const auto& [category, conversion] : kDefaultConversions)
        if (category == type) return std::string(conversion);
    return std::nullopt;
}
