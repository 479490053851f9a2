/*
 * Tests the file-backed buffer. A buffer sized from its file holds every item plus 16 spare. A
 * smaller buffer is filled, then refilled while keeping its unread tail. Integer items are read
 * four bytes each, and fill_buffer treats an unknown buffer type as fatal.
 */
#include <gtest/gtest.h>

#include "EngineFormatsTestUtil.h"
#include "engine/containers/Buffer.h"

using namespace engine;
using namespace engine_test;

namespace {

TEST(BufferTest, SizedForTheFileAndRefilledKeepingTheTail) {
    TempDir dir;
    std::u16string text;
    // Letters cycle a to z, so i = 27 gives 'b'.
    for (int i = 0; i < 150; i++) text += static_cast<char16_t>(u'a' + i % 26);
    write_utf16_file(dir.file("t.txt"), text);
    UnicodeFile* f = u_fopen_utf16le(dir.file("t.txt").c_str(), U_READ);
    ASSERT_NE(f, nullptr);
    UFilePtr closer(f);
    buffer* whole = new_buffer_for_file(UNICHAR_BUFFER, f, 0);
    EXPECT_EQ(whole->capacity, 151 + 16);  // 302 bytes with the mark, two a character
    free_buffer(whole);

    buffer* b = new_buffer_for_file(UNICHAR_BUFFER, f, 100);
    ASSERT_EQ(b->capacity, 100);
    EXPECT_EQ(fill_whole_buffer(b, f), 1);
    EXPECT_EQ(b->size, 100);
    EXPECT_FALSE(b->end_of_file);
    EXPECT_EQ(fill_buffer(b, 60, f), 1);  // keeps 40, reads the 50 left
    EXPECT_EQ(b->size, 90);
    EXPECT_TRUE(b->end_of_file);
    // These are units 60 to 149 of the text, so the byte-order mark is not among the items read.
    EXPECT_EQ(S(b->unichar_buffer), text.substr(60));
    free_buffer(b);
}

TEST(BufferTest, IntegerItemsAndBadType) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 5; i++) bytes.append(reinterpret_cast<const char*>(&i), 4);
    write_bytes_file(dir.file("i.bin"), bytes);
    UnicodeFile* f = u_fopen(UTF8, NO_BOM, dir.file("i.bin").c_str(), U_READ, 0);
    ASSERT_NE(f, nullptr);
    UFilePtr closer(f);
    buffer* b = new_buffer_for_file(INTEGER_BUFFER, f, 0);
    // The file's 20 bytes at four per item give 5 items, plus the same 16 spare.
    EXPECT_EQ(b->capacity, 5 + 16);
    EXPECT_EQ(fill_whole_buffer(b, f), 1);
    EXPECT_EQ(b->size, 5);
    EXPECT_EQ(b->int_buffer[4], 4);
    EXPECT_TRUE(b->end_of_file);
    free_buffer(b);
    // The second argument here is not a type fill_buffer accepts, as the expected message shows.
    buffer* other = new_buffer(4, 7);
    expect_fatal([&] { fill_buffer(other, 0, f); }, "Invalid buffer type in fill_buffer\n");
    free_buffer(other);
}

}  // namespace
