// The property-list and URL libraries are opened when first used, not when the program starts: a
// converter query uses neither.
#include "net/Url.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Whether the process has a shared library whose file name holds name mapped.
bool loaded(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    const std::string all{std::istreambuf_iterator<char>(maps), {}};
    return all.find(name) != std::string::npos;
}

// Run alone (CMakeLists.txt): nothing before it read a property list or parsed a URL.
TEST(LibrariesOnFirstUse, PropertyListsAndUrls) {
    EXPECT_FALSE(loaded("libplist")) << "linked: loaded with the program";
    EXPECT_FALSE(loaded("liburiparser")) << "linked: loaded with the program";

    std::string error;
    auto bytes =
        platform::serializePropertyList(platform::Value(42LL), platform::PlistFormat::Binary, &error);
    ASSERT_TRUE(bytes) << error;
    auto value = platform::parsePropertyList(*bytes, &error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(value->integer(), 42);
    EXPECT_TRUE(loaded("libplist"));
    EXPECT_FALSE(loaded("liburiparser"));

    auto url = platform::net::Url::parse("http://example.org/a/b");
    ASSERT_TRUE(url);
    auto resolved = url->resolve("../c?d");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), "http://example.org/c?d");
    EXPECT_TRUE(loaded("liburiparser"));
}

}  // namespace
