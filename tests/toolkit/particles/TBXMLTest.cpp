// The in-place XML reader: the trees it builds from well-formed and malformed documents (as a table of
// documents and their trees), the lookups, the pools, the ways to open a document, the typed values of
// the effect descriptions, and every truncation of every bundle description.
#include "platform/Bundle.h"
#include "support/TempHome.h"
#include "toolkit/particles/NSDataAdditions.h"
#include "toolkit/particles/TBXML.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// The tree as text: name[attr=value ...]"text"(children...) siblings separated by ",".
std::string dump(const TBXMLElement* element) {
    // Walks one sibling chain, recursing into each first child. Attribute values and text are
    // written raw, so entities and spaces show as the reader kept them.
    std::string out;
    for (; element; element = element->nextSibling) {
        if (!out.empty()) out += ",";
        out += TBXML::elementName(element);
        if (element->firstAttribute) {
            out += "[";
            for (const TBXMLAttribute* a = element->firstAttribute; a; a = a->next) {
                out += TBXML::attributeName(a) + "=" + TBXML::attributeValue(a) + (a->next ? " " : "");
            }
            out += "]";
        }
        // Text shows whenever the element has a text pointer, even an empty one, which is how ""
        // appears in trees like root""(c).
        if (element->text) out += "\"" + TBXML::textForElement(element) + "\"";
        if (element->firstChild) out += "(" + dump(element->firstChild) + ")";
    }
    return out;
}

std::string treeOf(const std::string& document) {
    const auto xml = TBXML::tbxmlWithXMLString(document);
    return xml->rootXMLElement() ? dump(xml->rootXMLElement()) : "<none>";
}

TEST(TBXML, BuildsTheTreeOfEachDocument) {
    struct Case {
        const char* document;
        const char* tree;
    };
    const Case cases[] = {
        // A self-closing element with a single- and a double-quoted attribute.
        {R"(<a x='1' y="two words"/>)", "a[x=1 y=two words]"},
        // Text and a child closed by its own tag: the text is lost; with self-closing children it stays.
        {"<a>hello<b></b></a>", "a(b\"\")"},
        {"<a>hello<b/><c/></a>", "a\"hello\"(b,c)"},
        {"<a>  spaced out \n</a>", "a\"spaced out\""},
        // A comment and a declaration before the root are skipped.
        {"<?xml version=\"1.0\"?><!-- note <b/> --><root><c/></root>", "root\"\"(c)"},
        {"<!DOCTYPE x><root/>", "root"},
        // Entities stay as written.
        {"<a v=\"&amp;&lt;\">1 &amp; 2</a>", "a[v=&amp;&lt;]\"1 &amp; 2\""},
        // Text in CDATA keeps its markup; the markers go (later sections too).
        {"<a><![CDATA[x<y>]]> and <![CDATA[z]]></a>", "a\"x<y> and z\""},
        // A CDATA section in a value may hold quotes.
        {"<a v=\"<![CDATA[say \"hi\"]]>\"/>", "a[v=say \"hi\"]"},
        // Names end at a space or "/", not at other white space; unquoted values are passed over.
        {"<a\tb/>", "a\tb"},
        {"<a v=1 w='2'/>", "a[v=2]"},
        // A closing tag closes whatever is open, whatever its name.
        {"<a><b>t</x><c/></a>", "a(b\"t\",c)"},
        // Nested elements, siblings and a second root (not linked: the first element is the root).
        {"<r><a><b/></a><a/></r><s/>", "r(a\"\"(b),a)"},
        // Documents without elements.
        {"", "<none>"},
        {"just text", "<none>"},
        {"<!-- only a comment -->", "<none>"},
        // Malformed documents give the tree so far.
        {"<a>text<!-- never closed", "a\"text\""},
        {"<a><b/><!-- never closed", "a\"\"(b)"},
        {"<a><b/><![CDATA[never closed", "a\"\"(b)"},
        {"<a><b x='1", "a\"\""},
        {"<a><b x='1>", "a\"\"(b)"},
        {"<a><b x='1' y=\"2/>", "a\"\"(b[x=1])"},
        {"<a x=\"<![CDATA[\"/>", "<none>"},
        {"<", "<none>"},
        {"<a", "<none>"},
        {"</a></b><c/>", "c"},
    };
    // Each document gets its own reader, and the document is printed with any mismatch.
    for (const Case& c : cases) EXPECT_EQ(treeOf(c.document), c.tree) << c.document;
}

TEST(TBXML, LooksUpChildrenSiblingsAndAttributesByTheirExactNames) {
    const auto xml = TBXML::tbxmlWithXMLString(
        "<e><speedVariance value='2'/><speed value='1'/><x/><speed value='3'/></e>");
    const TBXMLElement* root = xml->rootXMLElement();
    // speedVariance comes first but is passed over; the first exact match, value 1, is returned.
    const TBXMLElement* speed = TBXML::childElementNamed("speed", root);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(TBXML::valueOfAttributeNamed("value", speed), "1");
    // Attribute names also match only whole: both a prefix and a longer name give nullopt.
    EXPECT_EQ(TBXML::valueOfAttributeNamed("valu", speed), std::nullopt);
    EXPECT_EQ(TBXML::valueOfAttributeNamed("value2", speed), std::nullopt);
    EXPECT_EQ(TBXML::childElementNamed("spee", root), nullptr);
    // nextSiblingNamed skips the x element to reach the second speed, and after that there is
    // none.
    const TBXMLElement* next = TBXML::nextSiblingNamed("speed", speed);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(TBXML::valueOfAttributeNamed("value", next), "3");
    EXPECT_EQ(TBXML::nextSiblingNamed("speed", next), nullptr);
    // Null input gives null or an empty name, and a root holding only elements has empty text.
    EXPECT_EQ(TBXML::childElementNamed("speed", nullptr), nullptr);
    EXPECT_EQ(TBXML::elementName(nullptr), "");
    EXPECT_EQ(TBXML::textForElement(root), "");
}

TEST(TBXML, GrowsItsPoolsBlockByBlock) {
    std::string document = "<r>";
    for (int i = 0; i < 250; ++i)
        document += "<c" + std::to_string(i) + " a='" + std::to_string(i) + "' b='x'/>";
    document += "</r>";
    const auto xml = TBXML::tbxmlWithXMLString(document);
    int count = 0;
    // Walks the children in order, so an element lost, reordered or mislinked while the pools grew
    // shows as a wrong name, value or parent. The count must still come to 250.
    for (const TBXMLElement* c = xml->rootXMLElement()->firstChild; c; c = c->nextSibling, ++count) {
        ASSERT_EQ(TBXML::elementName(c), "c" + std::to_string(count));
        ASSERT_EQ(TBXML::valueOfAttributeNamed("a", c), std::to_string(count));
        ASSERT_EQ(TBXML::valueOfAttributeNamed("b", c), "x");
        ASSERT_EQ(c->parentElement, xml->rootXMLElement());
    }
    EXPECT_EQ(count, 250);
}

TEST(TBXML, ReadsTheTypedValuesOfADescription) {
    const auto xml = TBXML::tbxmlWithXMLString(R"(<config>
        <count value=" 42.9xyz"/><big value="99999999999"/><negative value="-7"/>
        <rate value="2.5e1"/><point value=".5"/><word value="abc"/><hex value="0x10"/>
        <yes value="YES"/><true value="true"/><one value="+01"/><no value="no"/><zero value="000"/>
        <position x="1.5" y="-2"/><half x="3"/>
        <color red="0.1" green="0.2" blue="0.3" alpha="1"/><dim red="1"/>
    </config>)");
    const TBXMLElement* root = xml->rootXMLElement();
    // Leading spaces are skipped and reading stops at the first character that cannot continue the
    // number; the int drops the .9.
    EXPECT_EQ(xml->intValueFromChildElementNamed("count", root), 42);
    // A value beyond int range is expected as INT_MAX. The comparison runs in float, where INT_MAX
    // rounds to 2147483648.
    EXPECT_EQ(xml->intValueFromChildElementNamed("big", root),
              static_cast<float>(std::numeric_limits<int>::max()));
    EXPECT_EQ(xml->intValueFromChildElementNamed("negative", root), -7);
    EXPECT_EQ(xml->intValueFromChildElementNamed("missing", root), 0);
    EXPECT_FLOAT_EQ(xml->floatValueFromChildElementNamed("count", root), 42.9f);
    // Exponents and a missing leading zero are read. A word or a hex prefix gives 0, as does a
    // missing element.
    EXPECT_FLOAT_EQ(xml->floatValueFromChildElementNamed("rate", root), 25);
    EXPECT_FLOAT_EQ(xml->floatValueFromChildElementNamed("point", root), 0.5f);
    EXPECT_EQ(xml->floatValueFromChildElementNamed("word", root), 0);
    EXPECT_EQ(xml->floatValueFromChildElementNamed("hex", root), 0);
    EXPECT_EQ(xml->floatValueFromChildElementNamed("missing", root), 0);
    // YES, true and +01 read as true; no, 000 and a missing element read as false.
    EXPECT_TRUE(xml->boolValueFromChildElementNamed("yes", root));
    EXPECT_TRUE(xml->boolValueFromChildElementNamed("true", root));
    EXPECT_TRUE(xml->boolValueFromChildElementNamed("one", root));
    EXPECT_FALSE(xml->boolValueFromChildElementNamed("no", root));
    EXPECT_FALSE(xml->boolValueFromChildElementNamed("zero", root));
    EXPECT_FALSE(xml->boolValueFromChildElementNamed("missing", root));
    const Vector2f position = xml->vector2fFromChildElementNamed("position", root);
    EXPECT_FLOAT_EQ(position.x, 1.5f);
    EXPECT_FLOAT_EQ(position.y, -2);
    // An absent coordinate or channel reads as 0. dim's alpha is 0 too, not 1, and a missing
    // element gives all zeros.
    const Vector2f half = xml->vector2fFromChildElementNamed("half", root);
    EXPECT_EQ(half.y, 0);
    const Color4f color = xml->color4fFromChildElementNamed("color", root);
    EXPECT_FLOAT_EQ(color.blue, 0.3f);
    EXPECT_FLOAT_EQ(color.alpha, 1);
    const Color4f dim = xml->color4fFromChildElementNamed("dim", root);
    EXPECT_EQ(dim.green, 0);
    EXPECT_EQ(dim.alpha, 0);
    const Color4f none = xml->color4fFromChildElementNamed("missing", root);
    EXPECT_EQ(none.red + none.green + none.blue + none.alpha, 0);
    // Read as float: 1e50 overflows to infinity and 1e-400 underflows to 0.
    EXPECT_TRUE(std::isinf(TBXML::floatValueOf("1e50")));
    EXPECT_EQ(TBXML::floatValueOf("1e-400"), 0);
}

TEST(TBXML, OpensStringsDataFileUrlsAndBundleFilesPlainOrGzipped) {
    testsupport::TempHome home;
    const std::string document = "<root><child/></root>";
    {
        std::ofstream(home.path() / "plain.pex") << document;
        const std::vector<std::uint8_t> bytes(document.begin(), document.end());
        const auto packed = NSDataAdditions::gzipDeflate(bytes);
        ASSERT_TRUE(packed);
        std::ofstream(home.path() / "packed.pex.gz", std::ios::binary)
            .write(reinterpret_cast<const char*>(packed->data()),
                   static_cast<std::streamsize>(packed->size()));
    }
    EXPECT_EQ(dump(TBXML::tbxmlWithURL("file://" + (home.path() / "plain.pex").string())->rootXMLElement()),
              "root\"\"(child)");
    // A reader does not fetch.
    EXPECT_EQ(TBXML::tbxmlWithURL("http://127.0.0.1:1/plain.pex")->rootXMLElement(), nullptr);
    // A missing file gives a reader with no root rather than an error.
    EXPECT_EQ(TBXML::tbxmlWithURL("file:///no/such/file.pex")->rootXMLElement(), nullptr);

    auto& bundle = platform::Bundle::mainBundle();
    // Points the main bundle at the temporary folder so the names below resolve there. It is set
    // back to the test bundle afterwards so later tests find their descriptions.
    bundle.setBundlePathForTesting(home.path());
    EXPECT_EQ(dump(TBXML::tbxmlWithXMLFile("plain.pex")->rootXMLElement()), "root\"\"(child)");
    // A gzipped file opens by its full name or by name plus the gz extension, and gives the same
    // tree as the plain one.
    EXPECT_EQ(dump(TBXML::tbxmlWithXMLFile("packed.pex.gz")->rootXMLElement()), "root\"\"(child)");
    EXPECT_EQ(dump(TBXML::tbxmlWithXMLFile("packed.pex", "gz")->rootXMLElement()), "root\"\"(child)");
    EXPECT_EQ(TBXML::tbxmlWithXMLFile("missing.pex")->rootXMLElement(), nullptr);
    bundle.setBundlePathForTesting(testsupport::bundleDir());

    // The bytes after the zero hold a second element, which does not appear in the tree.
    const std::uint8_t bytes[] = {'<', 'a', '/', '>', 0, '<', 'b', '/', '>'};
    EXPECT_EQ(dump(TBXML::tbxmlWithXMLData(bytes)->rootXMLElement()), "a");
}

TEST(TBXML, ReadsEveryTruncationOfEveryBundleDescription) {
    int descriptions = 0;
    // Each .pex in the test bundle must first parse whole to a tree with maxParticles before its
    // truncations are tried.
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::bundleDir())) {
        if (entry.path().extension() != ".pex") continue;
        ++descriptions;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const auto whole = TBXML::tbxmlWithXMLString(text);
        ASSERT_NE(TBXML::childElementNamed("maxParticles", whole->rootXMLElement()), nullptr) << entry.path();
        // The sanitizers watch each prefix for a read past its end.
        for (std::size_t length = 0; length < text.size(); ++length) {
            // The span holds exactly length bytes with no terminator, from the empty prefix up to
            // one byte short of the file.
            const auto part = TBXML::tbxmlWithXMLData(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), length));
            // Dumping walks whatever partial tree came out, so its links are read too.
            if (part->rootXMLElement()) (void)dump(part->rootXMLElement());
        }
    }
    // Six descriptions are expected, so adding one to the bundle or removing one fails here.
    EXPECT_EQ(descriptions, 6);
}

}  // namespace
