/*
 * Tests the command node tree: the type number each node class reports, child handling, how the
 * processor resolves a tree, archiving to keyed values and back, refusal of damaged archives, and
 * building nodes from markup. Trees come from commandTreeFromXML or are assembled by hand.
 * Archives are checked key by key against the fields readers expect, then round-tripped and
 * compared whole.
 */
#include "model/commands/QVCommandConvert.h"
#include "model/commands/QVCommandNode.h"

#include "platform/Assert.h"
#include "support/commands/CommandTreeBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using testsupport::commandTreeFromXML;

// Pairs each node class with the type number it must report; the class name labels a failure.
TEST(CommandNodes, TypesAndChildren) {
    struct Case {
        std::shared_ptr<QVCommandNode> node;
        int type;
    };
    for (const Case& c :
         {Case{std::make_shared<QVCommandNode>(), -1}, Case{std::make_shared<QVCommandNote>(), 0},
          Case{std::make_shared<QVCommandComputation>(), 10}, Case{std::make_shared<QVCommandConvert>(), 12},
          Case{std::make_shared<QVCommandConvertCategory>(), 13},
          Case{std::make_shared<QVCommandConvertFrom>(), 14},
          Case{std::make_shared<QVCommandConvertTo>(), 15},
          Case{std::make_shared<QVCommandConvertUnit>(), 16}, Case{std::make_shared<QVCommandText>(), 42}})
        EXPECT_EQ(c.node->commandType(), c.type) << c.node->className();

    QVCommandNote note;
    // A null child is dropped, so the node still has no child list.
    note.addChildNode(nullptr);
    EXPECT_FALSE(note.children());
    EXPECT_EQ(note.description(), "0 children");
    note.addChildNode(std::make_shared<QVCommandText>());
    note.addChildNode(std::make_shared<QVCommandComputation>());
    EXPECT_EQ(note.description(), "2 children");
    note.removeChildren();
    EXPECT_FALSE(note.children());
    // Removing children a second time, with none left, must not fail.
    note.removeChildren();
}

TEST(CommandNodes, TheProcessorResolvesEachNodeBeforeItsChildren) {
    auto root = std::make_shared<QVCommandNote>();
    root->addChildNode(QVCommandComputation::initWithResult(1024, 1));
    // contextualize hands back the same root; the note itself stays unresolved while its
    // computation child resolves to its result 1024.
    EXPECT_EQ(QVCommandProcessor().contextualize(root), root);
    EXPECT_FALSE(root->isResolved());
    ASSERT_TRUE(std::holds_alternative<double>(root->children()->front()->resolvedValue()));
    EXPECT_EQ(std::get<double>(root->children()->front()->resolvedValue()), 1024);

    // A null node fails an assertion, surfaced here as a thrown AssertionFailure.
    EXPECT_THROW(QVCommandProcessor().autoResolveCommandNode(nullptr), platform::AssertionFailure);
}

TEST(CommandNodes, ArchivesRestoreFieldsAndChildrenInOrder) {
    // The second convert-from has an amount that does not evaluate and an empty unit; it is the
    // one piece whose keys are not checked below.
    auto root = commandTreeFromXML(
        R"(<note><conversion><convert-category category="length"/><convert-unit unit="ft"/>)"
        R"(<convert-from value="2.5" unit="FOOT"/><convert-from value="1/0 +" unit=""/><convert-to unit="m"/></conversion></note>)");
    auto computation = QVCommandComputation::initWithResult(0.1 + 0.2, 2);
    // Resolved before archiving so the resolved value is written as well.
    computation->autoResolve();
    root->addChildNode(computation);
    auto text = std::make_shared<QVCommandText>();
    text->setTextValue("bonjour");
    auto failed = std::make_shared<QVCommandConvert>();
    // A node resolved to error 8 archives that error under resolved, with severity and code.
    failed->resolveToError(8);
    text->addChildNode(failed);
    root->addChildNode(text);

    platform::Value archive = QVCommandNode::archive(*root);
    // The keys other readers of these archives know.
    const platform::Value& pieces = archive["children"][0]["children"];
    // Each listed node must have exactly these keys: both the count and each name are checked, so
    // an added or dropped key fails.
    const struct {
        const platform::Value& node;
        std::vector<const char*> keys;
    } keyed[] = {
        {pieces[0], {"$class", "unitType"}},
        {pieces[1], {"$class", "unit"}},
        {pieces[2], {"$class", "value", "unit"}},
        {pieces[4], {"$class", "unit"}},
        {archive["children"][1], {"$class", "result", "trigonometryMode", "resolved"}},
        {archive["children"][2], {"$class", "text", "children"}},
        {archive["children"][2]["children"][0]["resolved"], {"$class", "severity", "code"}},
    };
    for (const auto& k : keyed) {
        EXPECT_EQ(k.node.asDictionary().size(), k.keys.size()) << k.node["$class"].string();
        for (const char* key : k.keys)
            EXPECT_TRUE(k.node.find(key)) << k.node["$class"].string() << " " << key;
    }
    auto copy = QVCommandNode::unarchive(archive);
    ASSERT_TRUE(copy);
    // Archiving the copy must give an identical value, so one round trip loses and adds nothing.
    EXPECT_EQ(QVCommandNode::archive(*copy), archive);
    ASSERT_EQ(copy->children()->size(), 3u);
    const auto& request = copy->children()->at(0)->children().value();
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(dynamic_cast<QVCommandConvertCategory&>(*request[0]).unitType(), QVConversionUnitTypeLength);
    EXPECT_EQ(dynamic_cast<QVCommandConvertUnit&>(*request[1]).convertUnit(), "ft");
    auto& amount = dynamic_cast<QVCommandConvertFrom&>(*request[2]);
    EXPECT_EQ(amount.convertFromValue(), platform::Decimal::fromString("2.5"));
    EXPECT_EQ(amount.convertFromUnit(), "FOOT");
    auto& broken = dynamic_cast<QVCommandConvertFrom&>(*request[3]);
    EXPECT_TRUE(broken.convertFromValue()->isNaN());  // an amount that did not evaluate
    EXPECT_EQ(broken.convertFromUnit(), "");
    EXPECT_EQ(dynamic_cast<QVCommandConvertTo&>(*request[4]).convertToUnit(), "m");
    auto& number = dynamic_cast<QVCommandComputation&>(*copy->children()->at(1));
    EXPECT_EQ(number.computationResult(), 0.1 + 0.2);  // every bit of the double
    EXPECT_EQ(number.trigonometryMode(), 2);
    EXPECT_EQ(std::get<double>(number.resolvedValue()), 0.1 + 0.2);
    auto& note = dynamic_cast<QVCommandText&>(*copy->children()->at(2));
    EXPECT_EQ(note.textValue(), "bonjour");
    EXPECT_EQ(std::get<QVCommandConversionError>(note.children()->front()->resolvedValue()),
              QVCommandConversionError::conversionErrorWithErrorCode(8));
}

// Refused cases: an unknown class name, a value that is not a dictionary, children that are not an
// array, and a child that is not a node dictionary.
TEST(CommandNodes, DamagedArchivesAreRefused) {
    platform::Value::Dictionary unknown{{"$class", "QVCommandSomethingElse"}};
    EXPECT_FALSE(QVCommandNode::unarchive(unknown));
    EXPECT_FALSE(QVCommandNode::unarchive(platform::Value("QVCommandNote")));
    platform::Value::Dictionary badChildren{{"$class", "QVCommandNote"}, {"children", "none"}};
    EXPECT_FALSE(QVCommandNode::unarchive(badChildren));
    platform::Value::Dictionary badChild{{"$class", "QVCommandNote"},
                                         {"children", platform::Value::Array{1}}};
    EXPECT_FALSE(QVCommandNode::unarchive(badChild));
}

TEST(CommandMarkup, TagsBecomeTheirNodes) {
    auto root =
        commandTreeFromXML(R"(<note><conversion><convert-from/><convert-category category="nonsense"/>)"
                           R"(<convert-to unit="m"/></conversion></note>)");
    EXPECT_EQ(root->commandType(), QVCommandNode::Note);
    const auto& pieces = root->children()->front()->children().value();
    auto& amount = dynamic_cast<QVCommandConvertFrom&>(*pieces[0]);
    // An empty convert-from has neither value nor unit.
    EXPECT_FALSE(amount.convertFromValue());
    EXPECT_FALSE(amount.convertFromUnit());
    // An unknown category reads as type 0.
    EXPECT_EQ(dynamic_cast<QVCommandConvertCategory&>(*pieces[1]).unitType(), 0);
    // An unknown tag and unclosed markup both throw.
    EXPECT_THROW(commandTreeFromXML("<note><conversation/></note>"), std::runtime_error);
    EXPECT_THROW(commandTreeFromXML("<note>"), std::runtime_error);
}

}  // namespace
