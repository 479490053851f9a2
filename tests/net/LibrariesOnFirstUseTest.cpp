// The URL library is opened when first used, not when the program starts: a converter query uses none.
// Reading and writing a property list needs no library of its own, nor the URL one.
#include "net/Url.h"
#include "platform/PropertyList.h"

#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::libraryMapped;

// Run alone (CMakeLists.txt): nothing before it read a property list or parsed a URL.
TEST(LibrariesOnFirstUse, PropertyListsAndUrls) {
    EXPECT_FALSE(libraryMapped("liburiparser")) << "linked: loaded with the program";

    std::string error;
    auto bytes =
        platform::serializePropertyList(platform::Value(42LL), platform::PlistFormat::Binary, &error);
    ASSERT_TRUE(bytes) << error;
    auto value = platform::parsePropertyList(*bytes, &error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(value->integer(), 42);
    EXPECT_FALSE(libraryMapped("liburiparser"));

    auto url = platform::net::Url::parse("http://example.org/a/b");
    ASSERT_TRUE(url);
    auto resolved = url->resolve("../c?d");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), "http://example.org/c?d");
    EXPECT_TRUE(libraryMapped("liburiparser"));
}

}  // namespace
