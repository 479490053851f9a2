#include "platform/StringFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringFormat, FillsEveryConversionWithTextAndNeverReadsBeyondTheArguments) {
    struct Case {
        const char* format;
        std::vector<std::string> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"%1$@%2$@%3$@", {"3", "\u2005", "ft"}, "3\u2005ft"},
        {"%2$@ = %1$@", {"a", "b"}, "b = a"},
        {"%@ and %s, %d%%", {"x", "y", "7"}, "x and y, 7%"},
        {"%ld items", {"4"}, "4 items"},
        // A missing argument prints nothing, an extra one is ignored.
        {"%@ = %@", {"only"}, "only = "},
        {"%3$@!", {"a"}, "!"},
        {"%@", {"a", "b", "c"}, "a"},
        // What is no conversion of ours stays as written; a format cannot read memory or write.
        {"%n%p%x %5.2f", {"a"}, "%n%p%x %5.2f"},
        {"100%", {}, "100%"},
        {"%1$", {"a"}, "%1$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::formatStringsTableText(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(StringFormat, MarkupTextEscapesWhatHtmlWouldReadAsMarkup) {
    EXPECT_EQ(platform::escapedMarkupText("a < b & \"c\" > d"), "a &lt; b &amp; &quot;c&quot; &gt; d");
    EXPECT_EQ(platform::escapedMarkupText("&amp; 10 \u00B5m"), "&amp;amp; 10 \u00B5m") << "escaped once more";
}

}  // namespace
