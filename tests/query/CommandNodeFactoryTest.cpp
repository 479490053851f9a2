// The node factory and the markup it reads: trees as the grammar writes them, attributes as written,
// and damaged markup as a failed analysis.
#include "model/commands/QVCommandConvert.h"
#include "model/units/QVConversionManager.h"
#include "platform/Assert.h"
#include "platform/Decimal.h"
#include "query/EngineCommandNodeFactory.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

namespace {

// Returns the child at `index` of `node` cast to the command class T, so a test can call that
// class's own accessors; a child of any other class is reported as a failure that names its index.
template <class T>
const T& childAs(const std::shared_ptr<QVCommandNode>& node, size_t index) {
    const auto* child = dynamic_cast<const T*>(node->children()->at(index).get());
    EXPECT_NE(child, nullptr) << "child " << index;
    return *child;
}

}  // namespace

// The request the grammar writes for "3 ft 1/2 in in cm": one note holding one conversion, which
// holds two amounts and then a target unit.
TEST(CommandNodeFactory, BuildsTheTreeOfAConversionRequest) {
    EngineCommandNodeFactory factory;
    auto root = factory.treeForMarkup(
        "<note><conversion><convert-from value=\"3\" unit=\"ft\"/><convert-from value=\"1/2\" unit=\"in\"/>"
        "<convert-to unit=\"cm\"/></conversion></note>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->commandType(), QVCommandNode::Note);
    ASSERT_EQ(root->children()->size(), 1u);
    // The note's single child must be the conversion command, and its three children keep the
    // markup's order, so indexes 0, 1 and 2 are the feet amount, the inch amount and the target
    // unit.
    const auto& conversion = root->children()->at(0);
    EXPECT_NE(dynamic_cast<QVCommandConvert*>(conversion.get()), nullptr);
    ASSERT_EQ(conversion->children()->size(), 3u);
    const auto& feet = childAs<QVCommandConvertFrom>(conversion, 0);
    EXPECT_EQ(feet.convertFromValue()->toString(), "3");
    EXPECT_EQ(*feet.convertFromUnit(), "ft");
    // The value attribute is read as an amount, not kept as text: "1/2" prints as "0.5", while "3"
    // prints back as "3".
    EXPECT_EQ(childAs<QVCommandConvertFrom>(conversion, 1).convertFromValue()->toString(), "0.5");
    EXPECT_EQ(*childAs<QVCommandConvertTo>(conversion, 2).convertToUnit(), "cm");
}

TEST(CommandNodeFactory, ReadsEachTagsAttributesAsWritten) {
    EngineCommandNodeFactory factory;
    // Attributes arrive as a list of name and value pairs and are kept as written, so the unit
    // "FOOT" is neither lowered nor matched against known units.
    auto from = factory.commandForTag("convert-from", {{"value", "2.5"}, {"unit", "FOOT"}});
    const auto& amount = dynamic_cast<const QVCommandConvertFrom&>(*from);
    EXPECT_EQ(amount.convertFromValue()->toString(), "2.5");
    EXPECT_EQ(*amount.convertFromUnit(), "FOOT");

    // With no attributes, both value and unit stay empty instead of taking a default, so code
    // reading a convert-from command has to test them before use.
    auto bare = factory.commandForTag("convert-from", {});
    EXPECT_FALSE(dynamic_cast<const QVCommandConvertFrom&>(*bare).convertFromValue());
    EXPECT_FALSE(dynamic_cast<const QVCommandConvertFrom&>(*bare).convertFromUnit());

    auto unit = factory.commandForTag("convert-unit", {{"unit", "mph"}});
    EXPECT_EQ(*dynamic_cast<const QVCommandConvertUnit&>(*unit).convertUnit(), "mph");

    // The category name becomes a unit type through the shared conversion manager; a known name
    // such as "speed" gives that manager's nonzero type, and an unknown name such as "flavour"
    // gives 0.
    auto speed = factory.commandForTag("convert-category", {{"category", "speed"}});
    EXPECT_EQ(dynamic_cast<const QVCommandConvertCategory&>(*speed).unitType(),
              QVConversionManager::sharedManager().typeForName("speed"));
    EXPECT_NE(dynamic_cast<const QVCommandConvertCategory&>(*speed).unitType(), 0);
    auto unknown = factory.commandForTag("convert-category", {{"category", "flavour"}});
    EXPECT_EQ(dynamic_cast<const QVCommandConvertCategory&>(*unknown).unitType(), 0);

    // A value that is not an amount, such as "2+", still yields a command; its amount is present
    // but NaN rather than empty.
    auto badAmount = factory.commandForTag("convert-from", {{"value", "2+"}, {"unit", "m"}});
    EXPECT_TRUE(dynamic_cast<const QVCommandConvertFrom&>(*badAmount).convertFromValue()->isNaN());
    // Amounts no decimal holds become the largest of their sign, for resolution to refuse as too large.
    for (const auto& [value, expected] :
         {std::pair{"1e300", platform::Decimal::maximum()}, std::pair{"-1e300", platform::Decimal::minimum()},
          std::pair{"(1/0)", platform::Decimal::maximum()}}) {
        // The quotient "(1/0)" is clamped to the maximum just as "1e300" is, rather than becoming
        // NaN as "2+" does.
        auto huge = factory.commandForTag("convert-from", {{"value", value}, {"unit", "m"}});
        EXPECT_EQ(*dynamic_cast<const QVCommandConvertFrom&>(*huge).convertFromValue(), expected) << value;
    }
}

// Calling commandForTag directly with a tag it has no method for throws an assertion failure,
// which is caught here and checked by its exact message; inside markup, the same tag only makes
// treeForMarkup answer null.
TEST(CommandNodeFactory, AnUnknownTagIsAProgrammingErrorForTheFactoryButAFailedParseForMarkup) {
    EngineCommandNodeFactory factory;
    try {
        factory.commandForTag("convert-into", {});
        // This line is reached only when commandForTag returned without throwing.
        FAIL() << "no assertion";
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "METHOD ((null)) NEEDS TO EXIST FOR TAG convert-into");
    }
    // Every case must give null, never a tree built from whatever was read before the fault.
    for (const char* markup : {
             "<note><convert-into unit=\"cm\"/></note>",  // unknown tag
             "<note><conversion></note>",                 // mismatched
             "<note><conversion>",                        // never closed
             "",                                          // nothing
             "note",                                      // no element
             "<note unit=\"a></note>",                    // broken attribute
         }) {
        EXPECT_EQ(factory.treeForMarkup(markup), nullptr) << markup;
    }
    // An unknown empty element at the top: the parser closes what was never opened.
    std::ifstream in(testsupport::fixturesDir() / "damaged" / "markup-unknown-empty-tag.xml");
    const std::string unknownEmpty((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(unknownEmpty.substr(0, 4), "<x/>");
    EXPECT_EQ(factory.treeForMarkup(unknownEmpty), nullptr);
    // The thread's parser, left by a failed parse in the middle of an element, reads the next markup
    // afresh.
    for (const char* markup :
         {"<note><conversion>", "<note unit=\"a></note>", "<note><convert-into unit=\"cm\"/></note>"}) {
        ASSERT_EQ(factory.treeForMarkup(markup), nullptr) << markup;
        auto next = factory.treeForMarkup("<note><conversion/></note>");
        ASSERT_TRUE(next) << "after " << markup;
        EXPECT_EQ(next->children()->size(), 1u);
    }
}

TEST(CommandNodeFactory, WhatFollowsTheOutermostElementIsIgnored) {
    EngineCommandNodeFactory factory;
    // The text and the extra element after "</note>" add nothing, so the root keeps the single
    // child it gets from the markup.
    auto root = factory.treeForMarkup("<note><conversion/></note>\n4 9\t<bogus/>\n");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children()->size(), 1u);
    // Separate parses never share a tree.
    auto other = factory.treeForMarkup("<note/>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->children());
    // The first tree still has its one child after the second parse.
    EXPECT_EQ(root->children()->size(), 1u);
}

// Markup is read by a plain reader where it can and by the general parser otherwise; whichever reads
// it, the tree (or the refusal) is the parser's own.
TEST(CommandNodeFactory, ThePlainReaderAndTheParserBuildTheSameTree) {
    // Each markup goes through treeForMarkup and through treeForMarkupByParser; the two must agree
    // on whether it is refused, and where both read it their archived trees must be equal, so one
    // comparison covers tags, attribute values, order and nesting together.
    EngineCommandNodeFactory factory;
    for (const char* markup : {
             // what the grammar writes
             "<note><conversion><convert-from value=\"3\" unit=\"ft\"/><convert-from value=\"4\" "
             "unit=\"in\"/>"
             "<convert-to unit=\"cm\"/></conversion></note>",
             "<note><conversion><convert-from value=\"1.5e3\" unit=\"m\"/><convert-to "
             "unit=\"km\"/></conversion>"
             "</note>\t12 trailing text",
             "<note><conversion><convert-category category=\"speed\"/><convert-unit "
             "unit=\"mph\"/></conversion>"
             "</note>",
             "<note><conversion><convert-from value='1/2' unit=\"cup\"/></conversion></note><note/>",
             "<note  ><conversion>  text \t </conversion></note >",
             "<note><convert-from unit=\"\" value=\"(2+3)*4\"   /></note>",
             "<note><convert-from value=\"a>b\" unit='say \"x\"'/></note>",
             "<note><conversion><convert-from value=\"37\" unit=\"\xc2\xb0"
             "C\"/><convert-to unit=\"\xe2\x82\xac\"/>"
             "</conversion></note>",
             "<note><convert-from value=\"5\" unit=\"'\"/><convert-from value=\"11\" "
             "unit=\"&quot;\"/></note>",
             "<note><convert-to unit=\"&lt;m&gt; &amp; &apos;\"/></note>",
             "<note><convert-to unit=\"\xf0\x9f\x98\x80\"/>\xe2\x88\x9e</note>",
             // refused, or left to the parser, which reads or refuses them
             "<note><computation>\xe2\x88\x9e</computation></note>",
             "<note></bogus>",
             "<note><bogus:x/></note>",
             "<note><conversion:x/></note>",
             "<note><convert-to unit=\"&#65;\"/></note>",
             "<note><convert-to unit=\"&unknown;\"/></note>",
             "<note><convert-to unit=\"a & b\"/></note>",
             "<note><convert-to unit=\"\xc3(\"/></note>",
             "<note><convert-to unit=\"\xc0\xaf\"/></note>",
             "<note><convert-to unit=\"\xed\xa0\x80\"/></note>",
             "<note><convert-to unit=\"\xef\xbf\xbe\"/></note>",
             "<note><convert-to unit=\"\xf4\x90\x80\x80\"/></note>",
             "<note><convert-to unit=\"\xe2\x82\"/></note>",
             "<note><convert-to unit=\"a\x7f"
             "b\"/></note>",
             "<note><convert-to unit=\"a<b\"/></note>",
             "<note><convert-to unit=\"m\tx\"/></note>",
             "<note><convert-to unit=\"m\xc3\xa8tre\"/></note>",
             "<?xml version=\"1.0\"?><note/>",
             "<!-- c --><note/>",
             "<note><!-- c --><conversion/></note>",
             "<note><![CDATA[x]]></note>",
             "<note>a &amp; b</note>",
             "<note>a > b</note>",
             "<note>\n<conversion/>\n</note>",
             "<note\t/>",
             "<note><convert-to unit=\"m\" unit=\"km\"/></note>",
             "<note><convert-to unit = \"m\"/></note>",
             "<note><convert-to unit=\"m\"/ ></note>",
             "<note><convert-to unit=m/></note>",
             "<note><convert-to unit=\"m\"unit2=\"x\"/></note>",
             "<note><conversion></note>",
             "<note><conversion>",
             "<note></note",
             "<note><conversion></conversion ></note>",
             "<note><x:conversion/></note>",
             "<note><convert-into/></note>",
             "<x/>",
             " <note/>",
             "",
             // more attributes than an element of the grammar's has, and elements nested deeper
             "<note><convert-from value=\"1\" unit=\"m\" a=\"1\" b='2' c=\"3\" d=\"&lt;\"/></note>",
             "<note><convert-from value=\"1\" unit=\"m\" a=\"1\" b='2' c=\"3\" unit=\"x\"/></note>",
         }) {
        const auto plain = factory.treeForMarkup(markup);
        const auto parsed = factory.treeForMarkupByParser(markup);
        // Compares only whether each result is null, so a refusal by one reader and a tree from
        // the other fails here with the markup printed.
        ASSERT_EQ(plain == nullptr, parsed == nullptr) << markup;
        if (plain) {
            EXPECT_EQ(QVCommandNode::archive(*plain), QVCommandNode::archive(*parsed)) << markup;
        }
    }
}

TEST(CommandNodeFactory, DeeplyNestedMarkupReadsAsTheParserReadsIt) {
    EngineCommandNodeFactory factory;
    // Depths 15, 16 and 17 sit on either side of 16, and 40 lies far beyond; at each depth both
    // readers must succeed and give equal archives.
    for (const int depth : {15, 16, 17, 40}) {
        // The markup nests `depth` conversions inside the note, with one convert-to at the centre
        // and the closing tags in reverse order.
        std::string markup = "<note>";
        for (int i = 0; i < depth; ++i) markup += "<conversion>";
        markup += "<convert-to unit=\"m\"/>";
        for (int i = 0; i < depth; ++i) markup += "</conversion>";
        markup += "</note>";
        const auto plain = factory.treeForMarkup(markup);
        const auto parsed = factory.treeForMarkupByParser(markup);
        ASSERT_TRUE(plain) << depth;
        ASSERT_TRUE(parsed) << depth;
        EXPECT_EQ(QVCommandNode::archive(*plain), QVCommandNode::archive(*parsed)) << depth;
    }
}

// Cases shown for the static helpers: consecutive is false for "NO" and "no" and true when absent
// or "none"; relativeTo maps "their" to 7 and "my" to 0, is case-sensitive ("Their" gives -1) and
// gives -1 when absent; relativeDirection maps "+" to 0 and "-" to 1 and anything else to -1.
TEST(CommandNodeFactory, AttributeUtilities) {
    EXPECT_FALSE(EngineCommandNodeFactory::consecutive("NO"));
    EXPECT_FALSE(EngineCommandNodeFactory::consecutive("no"));
    EXPECT_TRUE(EngineCommandNodeFactory::consecutive(std::nullopt));
    EXPECT_TRUE(EngineCommandNodeFactory::consecutive("none"));
    EXPECT_EQ(EngineCommandNodeFactory::relativeTo("their"), 7);
    EXPECT_EQ(EngineCommandNodeFactory::relativeTo("my"), 0);
    EXPECT_EQ(EngineCommandNodeFactory::relativeTo("Their"), -1);
    EXPECT_EQ(EngineCommandNodeFactory::relativeTo(std::nullopt), -1);
    EXPECT_EQ(EngineCommandNodeFactory::relativeDirection("+"), 0);
    EXPECT_EQ(EngineCommandNodeFactory::relativeDirection("-"), 1);
    EXPECT_EQ(EngineCommandNodeFactory::relativeDirection("*"), -1);
}
