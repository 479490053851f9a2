// The units table: its layout on a phone and a tablet, the order of its units, the unit a row
// chooses, the value typed, swiped or refused, the currencies' signs, pictures for a person to look
// at, and the table opened from the screen's strip.
#include "app/units/QVUnitsTableView.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Collator.h"
#include "platform/Locale.h"
#include "platform/UserDefaults.h"
#include "startup/rates/RateSources.h"
#include "support/app/AppTestSupport.h"
#include "support/app/DispatchTestSupport.h"
#include "ui/DeviceProfile.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Decimal;
using platform::ui::IndexPath;
using platform::ui::Rect;
using platform::ui::TableView;

// Unit identifiers of the model's table.
constexpr int kKilometer = 1214;
constexpr int kMeter = 1223;
constexpr int kMile = 1225;
constexpr int kInch = 1213;
constexpr int kFoot = 1210;
constexpr int kLiter = 2115;
constexpr int kGallon = 2130;  // British or US, by the user's country
constexpr int kUkGallon = 2153;
constexpr int kUsGallon = 2171;

platform::ui::DeviceProfile tablet() {
    platform::ui::DeviceProfile profile = uitest::phone();
    profile.setIdiom(platform::ui::Idiom::Tablet);
    return profile;
}

// The table where the screen puts it on a phone in portrait, below the strip, in a window.
class UnitsTableTest : public apptest::AppTest {
protected:
    void SetUp() override {
        apptest::AppTest::SetUp();
        rates_.serve();
        makeTable({0, 0, 320, 326});
    }
    void TearDown() override {
        window_.reset();
        apptest::AppTest::TearDown();
    }

    void makeTable(const Rect& frame) {
        window_.reset();
        auto root = platform::ui::View::create(Rect(0, 0, frame.width(), frame.maxY()));
        root->setBackgroundColor(platform::ui::Color::black());
        units_ = QVUnitsTableView::create(frame);
        root->addSubview(units_);
        window_ = std::make_unique<platform::ui::Window>(root);
        settle();
    }

    // The query's conversion becomes the current one and the table shows its category.
    void showConversion(const std::string& query) {
        auto command = apptest::commandFor(query);
        ASSERT_TRUE(command) << query;
        const auto* conversion = std::get_if<std::shared_ptr<QVCommandConversion>>(&command->resolvedValue());
        ASSERT_TRUE(conversion && *conversion) << query;
        auto& data = QVConversionDataManager::sharedManager();
        data.setCommandConversion(*conversion);
        data.computeAutoBounds();
        units_->setUnitsArray(QVConversionManager::sharedManager()
                                  .unitsForType(data.conversionType())
                                  .value_or(std::vector<int>{}));
        units_->reloadData();
        settle();
    }

    void settle(double seconds = 0.5) {
        platform::ui::Transaction::flush();
        runFor(seconds);
        window_->rootView().layoutIfNeeded();
        platform::ui::Transaction::flush();
    }

    int rowOf(int unit) const {
        const auto& list = units_->unitsArray();
        const auto at = std::find(list.begin(), list.end(), unit);
        return at == list.end() ? -1 : static_cast<int>(at - list.begin());
    }

    // A finger taps the unit's row, brought into sight first.
    void tapRow(TableView& table, int unit) {
        const IndexPath path{0, rowOf(unit)};
        ASSERT_GE(path.row, 0);
        table.scrollToRow(path, platform::ui::TableViewScrollPosition::Middle, false);
        settle(0.1);
        const Rect row = table.convertRectTo(table.rectForRow(path), nullptr);
        platform::ui::TouchSynthesizer(*window_).tap({row.midX(), row.midY()});
        settle();
    }

    // Types into the value field as a person does, then presses Done.
    void typeValue(const std::string& text) {
        auto& field = *units_->sourceTextField();
        ASSERT_TRUE(field.becomeFirstResponder());
        field.clear();
        field.insertText(text);
        field.insertText("\n");
        settle(0.1);
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (int unit : units_->unitsArray())
            out.push_back(QVConversionManager::sharedManager().labelFor(unit));
        return out;
    }

    programs::RateSources rates_;
    std::shared_ptr<QVUnitsTableView> units_;
    std::unique_ptr<platform::ui::Window> window_;
};

TEST_F(UnitsTableTest, LaysOutTheFieldBetweenTheArrowsAboveTwoTables) {
    const struct {
        const char* device;
        bool tablet;
        Rect frame;
        Rect left, right, field, source, target;
        float fieldFont, rowHeight;
    } cases[] = {
        {"phone",
         false,
         {0, 0, 320, 326},
         {0, 0, 70, 50},
         {250, 0, 70, 50},
         {80, 10, 160, 40},
         {6, 56, 148, 270},
         {166, 56, 148, 270},
         20,
         40},
        {"tablet",
         true,
         {0, 0, 768, 800},
         {0, 0, 130, 70},
         {638, 0, 130, 70},
         {140, 10, 488, 52},
         {12, 74, 360, 726},
         {396, 74, 360, 726},
         28,
         52},
    };
    for (const auto& c : cases) {
        platform::ui::DeviceProfileScope device(c.tablet ? tablet() : uitest::phone());
        makeTable(c.frame);
        EXPECT_EQ(units_->leftArrowView()->frame(), c.left) << c.device;
        EXPECT_EQ(units_->rightArrowView()->frame(), c.right) << c.device;
        EXPECT_EQ(units_->sourceTextField()->frame(), c.field) << c.device;
        EXPECT_EQ(units_->sourceTableView()->frame(), c.source) << c.device;
        EXPECT_EQ(units_->targetTableView()->frame(), c.target) << c.device;
        EXPECT_FLOAT_EQ(units_->sourceTextField()->font().size, c.fieldFont) << c.device;
        EXPECT_TRUE(units_->leftArrowView()->image()) << c.device;
        EXPECT_TRUE(units_->rightArrowView()->image()) << c.device;
        EXPECT_EQ(units_->sourceTextField()->text(), "0") << c.device;
        showConversion("10 km in miles");
        EXPECT_FLOAT_EQ(units_->sourceTableView()->rectForRow({0, 0}).height(), c.rowHeight) << c.device;
    }
}

TEST_F(UnitsTableTest, SortsByLabelAsAReaderDoesWithCaseIgnored) {
    // A bundle of labels alone: two differ only in case, and a byte order would put the lower-case
    // ones after every capital. Equal labels keep the order they came in.
    const std::filesystem::path bundle = home_.path() / "labels.bundle";
    std::filesystem::create_directories(bundle / "en.lproj");
    std::ofstream(bundle / "en.lproj" / "Localizable.strings")
        << "\"CONVERSION_UNIT_LABEL_MILE\" = \"Mile\";\n"
           "\"CONVERSION_UNIT_LABEL_METER\" = \"metre\";\n"
           "\"CONVERSION_UNIT_LABEL_KILOMETER\" = \"Metre\";\n"
           "\"CONVERSION_UNIT_LABEL_INCH\" = \"inch\";\n"
           "\"CONVERSION_UNIT_LABEL_FOOT\" = \"Foot\";\n";
    auto& main = platform::Bundle::mainBundle();
    const std::filesystem::path shipped = main.bundlePath();
    main.setBundlePathForTesting(bundle);
    const struct {
        std::vector<int> given, sorted;
    } cases[] = {
        {{kMile, kKilometer, kInch, kMeter, kFoot}, {kFoot, kInch, kKilometer, kMeter, kMile}},
        {{kMeter, kMile, kKilometer}, {kMeter, kKilometer, kMile}},
    };
    for (const auto& c : cases) {
        units_->setUnitsArray(c.given);
        units_->reloadData();
        EXPECT_EQ(units_->unitsArray(), c.sorted);
        EXPECT_EQ(units_->sourceTableView()->numberOfRows(0), static_cast<int>(c.sorted.size()));
        EXPECT_EQ(units_->targetTableView()->numberOfRows(0), static_cast<int>(c.sorted.size()));
    }
    main.setBundlePathForTesting(shipped);

    // The comparison itself: case ignored, accents kept, a language's own order.
    const platform::Collator english = platform::Collator::caseInsensitive("en");
    EXPECT_EQ(english.compare("metre", "METRE"), 0);
    EXPECT_LT(english.compare("metre", "mètre"), 0);
    EXPECT_LT(english.compare("Écu", "Euro"), 0);
    EXPECT_LT(english.compare("Uruguayan peso", "US dollar"), 0);
}

TEST_F(UnitsTableTest, ARowChoosesItsUnitResolvedForTheUsersCountry) {
    showConversion("2 litres in cups");
    const struct {
        const char* what;
        const char* locale;
        bool source;
        int row, unit;
    } cases[] = {
        {"a plain unit as source", "en_US", true, kLiter, kLiter},
        {"the gallon in the United States", "en_US", true, kGallon, kUsGallon},
        {"the gallon in Britain, as target", "en_GB", false, kGallon, kUkGallon},
    };
    auto& data = QVConversionDataManager::sharedManager();
    for (const auto& c : cases) {
        platform::Locale::setCurrentIdentifier(c.locale);
        tapRow(c.source ? *units_->sourceTableView() : *units_->targetTableView(), c.row);
        EXPECT_EQ(c.source ? data.sourceUnit() : data.targetUnit(), c.unit) << c.what;
        // The value stays the one typed, written as the strip writes numbers.
        EXPECT_EQ(units_->sourceTextField()->text(),
                  QVAppServices::formattedStringForNumber(Decimal::fromInteger(2)))
            << c.what;
    }
    platform::Locale::setCurrentIdentifier("en_US");
}

TEST_F(UnitsTableTest, TheCurrentUnitsShowSelectedInTheMiddle) {
    showConversion("10 km in miles");
    for (const auto& [table, unit] :
         {std::pair{units_->sourceTableView(), kKilometer}, std::pair{units_->targetTableView(), kMile}}) {
        ASSERT_TRUE(table->indexPathForSelectedRow());
        EXPECT_EQ(table->indexPathForSelectedRow()->row, rowOf(unit));
        const Rect row = table->rectForRow({0, rowOf(unit)});
        const Rect seen = table->bounds();
        EXPECT_NEAR(row.midY(), seen.midY(), 1.0f) << QVConversionManager::sharedManager().labelFor(unit);
        auto* cell = table->cellForRow({0, rowOf(unit)});
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->isSelected());
        EXPECT_EQ(cell->textLabel().text(), QVConversionManager::sharedManager().labelFor(unit));
        ASSERT_NE(cell->detailTextLabel(), nullptr);
        EXPECT_EQ(cell->detailTextLabel()->text(), QVConversionManager::sharedManager().symbolFor(unit));
    }
    // No unit selects nothing.
    units_->selectSourceUnit(0);
    EXPECT_FALSE(units_->sourceTableView()->indexPathForSelectedRow());
}

TEST_F(UnitsTableTest, ATypedValueChangesTheConversionAndTextThatIsNoNumberIsRefused) {
    showConversion("10 km in miles");
    auto& data = QVConversionDataManager::sharedManager();
    const auto before = data.stringRepresentation();
    const std::string refused = platform::Bundle::mainBundle().localizedString("WRONG_NUMBER");
    ASSERT_NE(refused, "WRONG_NUMBER");

    // Only a text that is a number as a whole gives a value; one that merely starts with a number is
    // refused like any other.
    for (const char* text : {"twelve", "7xyz", "7 kg", "1.5.2", "3e", "--2"}) {
        SCOPED_TRACE(text);
        typeValue(text);
        EXPECT_EQ(units_->sourceTextField()->text(), refused);
        EXPECT_EQ(data.stringRepresentation(), before);
    }

    typeValue("");
    EXPECT_EQ(data.stringRepresentation(), before);

    typeValue("25");
    ASSERT_TRUE(data.sourceValue());
    EXPECT_EQ(*data.sourceValue(), Decimal::fromInteger(25));
    EXPECT_EQ(data.sourceUnit(), kKilometer);
    EXPECT_EQ(units_->sourceTableView()->indexPathForSelectedRow()->row, rowOf(kKilometer));
    EXPECT_FALSE(units_->sourceTextField()->isFirstResponder());
    // White space around the number and the locale's grouping are part of a number's text.
    for (const auto& [text, value] :
         {std::pair{" 7 ", "7"}, std::pair{"1,234.5", "1234.5"}, std::pair{"2.5E3", "2500"}}) {
        SCOPED_TRACE(text);
        typeValue(text);
        ASSERT_TRUE(data.sourceValue());
        EXPECT_EQ(*data.sourceValue(), Decimal::fromString(value));
    }
}

// An amount the category has not is refused in the field as text is: the conversion keeps its own
// amount and holds no error, so the strip and the saved conversion stay as they were.
TEST_F(UnitsTableTest, AnAmountTheCategoryHasNotIsRefusedInTheField) {
    const std::string refused = platform::Bundle::mainBundle().localizedString("WRONG_NUMBER_RANGE");
    ASSERT_NE(refused, "WRONG_NUMBER_RANGE");
    const struct {
        const char* query;
        const char* typed;
        const char* value;  // nullptr: refused
    } cases[] = {
        {"10 km in miles", "-3", nullptr},
        {"10 kg in pounds", "-0,5", nullptr},
        {"10 °C in °F", "-3", "-3"},
        {"10 °C in °F", "-300", nullptr},  // below the absolute zero
        {"90 degrees in radians", "-30", "-30"},
    };
    auto& data = QVConversionDataManager::sharedManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + ": " + c.typed);
        showConversion(c.query);
        const auto before = data.stringRepresentation();
        typeValue(c.typed);
        EXPECT_FALSE(data.commandConversionError());
        if (!c.value) {
            EXPECT_EQ(units_->sourceTextField()->text(), refused);
            EXPECT_EQ(data.stringRepresentation(), before);
            continue;
        }
        EXPECT_EQ(units_->sourceTextField()->text(), c.typed);
        ASSERT_TRUE(data.sourceValue());
        EXPECT_EQ(*data.sourceValue(), Decimal::fromString(c.value));
    }
}

// The field shows the amount rounded to the digits of the settings: closed as it shows, it leaves the
// amount whole; edited, it is read in the interface's language, whose groups the field itself writes.
TEST_F(UnitsTableTest, TheAmountAsShownClosesUnchangedAndAnEditIsReadInTheLanguage) {
    const struct {
        const char* language;
        const char* query;
        const char* shown;
        const char* typed;
        const char* value;
    } cases[] = {
        {"en", "1234.5678 km in miles", "1,234.57", "1,234.5", "1234.5"},
        {"fr", "1234,5678 km en miles", "1\u202F234,57", "1\u202F234,5", "1234.5"},
    };
    auto& data = QVConversionDataManager::sharedManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        apptest::useLanguage(c.language);
        platform::UserDefaults::standardUserDefaults().setBool(false, kQVNormalizeInputKey);
        showConversion(c.query);
        auto& field = *units_->sourceTextField();
        EXPECT_EQ(field.text(), c.shown);
        ASSERT_TRUE(field.becomeFirstResponder());
        field.resignFirstResponder();
        settle(0.1);
        ASSERT_TRUE(data.sourceValue());
        EXPECT_EQ(*data.sourceValue(), Decimal::fromString("1234.5678"));
        typeValue(c.typed);
        EXPECT_EQ(*data.sourceValue(), Decimal::fromString(c.value));
    }
}

TEST_F(UnitsTableTest, ASwipeShowsZeroAndTheConversionWaitsForTheEndOfEditing) {
    showConversion("10 km in miles");
    auto& data = QVConversionDataManager::sharedManager();
    auto& field = *units_->sourceTextField();
    ASSERT_TRUE(field.becomeFirstResponder());
    const Rect at = field.convertRectTo(field.bounds(), nullptr);
    platform::ui::TouchSynthesizer(*window_).swipe({at.minX() + 20, at.midY()}, {at.maxX() - 20, at.midY()});
    settle(0.1);
    EXPECT_EQ(field.text(), "0");
    EXPECT_EQ(*data.sourceValue(), Decimal::fromInteger(10));
    units_->hideKeyboard();
    EXPECT_EQ(*data.sourceValue(), Decimal::fromInteger(0));
}

TEST_F(UnitsTableTest, CurrenciesShowTheirSignsSortedAsReadersExpect) {
    showConversion("250 USD in EUR");
    const auto& units = QVConversionManager::sharedManager();
    const std::vector<std::string> names = labels();
    EXPECT_EQ(names.size(), units_->unitsArray().size());
    const auto at = [&](const std::string& label) {
        return std::find(names.begin(), names.end(), label) - names.begin();
    };
    // A byte order would put "US dollar" before "Ugandan shilling".
    EXPECT_LT(at("Ugandan shilling"), at("US dollar"));
    EXPECT_LT(at("Uruguayan peso"), at("US dollar"));
    ASSERT_LT(at("US dollar"), static_cast<long>(names.size()));

    const int euro = QVConversionDataManager::sharedManager().targetUnit();
    auto* cell = units_->targetTableView()->cellForRow({0, rowOf(euro)});
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->detailTextLabel(), nullptr);
    EXPECT_EQ(cell->detailTextLabel()->text(), "\u20AC");
    EXPECT_NE(units.symbolFor(euro), "\u20AC");
    EXPECT_TRUE(window_->snapshot().writePNG(uitest::outputPath("app-units-currency.png")));
}

TEST_F(UnitsTableTest, PicturesOfThePhoneAndTabletTables) {
    showConversion("10 km in miles");
    EXPECT_TRUE(window_->snapshot().writePNG(uitest::outputPath("app-units-length.png")));
    platform::ui::DeviceProfileScope device(tablet());
    makeTable({0, 0, 768, 800});
    showConversion("10 km in miles");
    EXPECT_TRUE(window_->snapshot().writePNG(uitest::outputPath("app-units-length-tablet.png")));
}

// The table on the screen: a tap on the strip's source unit opens it on the conversion's category,
// and a row picked there changes the strip.
class UnitsOnScreenTest : public dispatchtest::ScreenTest {};

TEST_F(UnitsOnScreenTest, PickingAUnitInTheOpenedTableChangesTheStrip) {
    controller_.commandForTextDidChange(apptest::commandFor("10 km in miles"));
    const auto before = controller_.visualizerView()->resultString();
    controller_.didTapOnSourceUnit();
    runFor(0.6);
    auto& units = *controller_.unitsView();
    ASSERT_FALSE(units.isHidden());
    const auto& list = units.unitsArray();
    ASSERT_NE(std::find(list.begin(), list.end(), kMeter), list.end());
    const int row = static_cast<int>(std::find(list.begin(), list.end(), kMeter) - list.begin());
    auto& table = *units.sourceTableView();
    table.scrollToRow({0, row}, platform::ui::TableViewScrollPosition::Middle, false);
    platform::ui::Transaction::flush();
    controller_.view().layoutIfNeeded();
    const Rect at = table.convertRectTo(table.rectForRow({0, row}), nullptr);
    platform::ui::TouchSynthesizer(*window_).tap({at.midX(), at.midY()});
    runFor(0.3);
    EXPECT_EQ(QVConversionDataManager::sharedManager().sourceUnit(), kMeter);
    const auto after = controller_.visualizerView()->resultString();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_NE(after->find(QVConversionManager::sharedManager().symbolFor(kMeter)), std::string::npos)
        << *after;
}

// With split amounts on (the default), "10 ft in cm" shows its source as 3 yd 1 ft under the strip's
// "Yards": the table opens on the foot with 10 in the field, so that a number typed there is in the unit
// its selected row names (1,500 ft is 500 yd), and a unit picked there keeps the number the field shows.
TEST_F(UnitsOnScreenTest, AfterASplitTheTableOpensOnTheUnitThePersonTyped) {
    const struct {
        const char* language;
        const char* query;
        int typed;          // the unit selected when the table opens
        const char* shown;  // in the field then
        const char* entered;
        const char* strip;  // the strip's result afterwards, with ordinary spaces
        const char* field;  // the field's text once a unit is picked, as the strip writes numbers
    } cases[] = {
        {"en", "10 ft in cm", kFoot, "10", "1,500", "500 yd = 45,720 cm", "1,500"},
        {"fr", "10 pieds en cm", kFoot, "10", "1 500", "500 vg = 45 720 cm", "1\u202F500"},
        {"en", "100 inches in cm", kInch, "100", "36", "3 ft = 91.44 cm", "36"},
    };
    auto& data = QVConversionDataManager::sharedManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        apptest::useLanguage(c.language);
        platform::UserDefaults::standardUserDefaults().setBool(true, kQVNormalizeInputKey);  // the default
        controller_.commandForTextDidChange(apptest::commandFor(c.query));
        ASSERT_GT(data.commandConversion()->sourceArray().size(), 1u) << "split";
        ASSERT_NE(data.sourceUnit(), c.typed);
        controller_.didTapOnSourceUnit();
        runFor(0.6);
        auto& units = *controller_.unitsView();
        ASSERT_FALSE(units.isHidden());
        const auto& list = units.unitsArray();
        const auto row = [&](int unit) {
            return static_cast<int>(std::find(list.begin(), list.end(), unit) - list.begin());
        };
        ASSERT_TRUE(units.sourceTableView()->indexPathForSelectedRow());
        EXPECT_EQ(units.sourceTableView()->indexPathForSelectedRow()->row, row(c.typed));
        auto& field = *units.sourceTextField();
        EXPECT_EQ(field.text(), c.shown);

        ASSERT_TRUE(field.becomeFirstResponder());
        field.clear();
        field.insertText(c.entered);
        field.insertText("\n");
        runFor(0.3);
        auto result = controller_.visualizerView()->resultString();
        ASSERT_TRUE(result);
        for (const char* space : {"\u2005", "\u202F"})
            for (size_t at = result->find(space); at != std::string::npos; at = result->find(space))
                result->replace(at, std::string(space).size(), " ");
        EXPECT_EQ(*result, c.strip);
        EXPECT_EQ(field.text(), c.entered) << "the field keeps the number as typed";
        EXPECT_EQ(units.sourceTableView()->indexPathForSelectedRow()->row, row(c.typed));

        // A unit picked keeps the number the field shows.
        units.didSelectRow(*units.sourceTableView(), {0, row(kMeter)});
        runFor(0.3);
        EXPECT_EQ(data.inputUnit(), kMeter);
        EXPECT_EQ(field.text(), c.field);
        controller_.didTapOnSourceUnit();  // closes the table
        runFor(0.6);
    }
}

}  // namespace
