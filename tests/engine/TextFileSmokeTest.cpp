/*
 * Writes a UTF-16 LE file with a byte-order mark through the engine's Unicode printf, then reads
 * it back line by line.
 */
#include "engine/base/UnicodePrintf.h"
#include "engine/text/UnicodeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace engine;

TEST(TextFileSmoke, WritesAndReadsUtf16Lines) {
    auto path = std::filesystem::temp_directory_path() / ("engine_smoke_" + std::to_string(::getpid()) + ".txt");
    UnicodeFile* out = u_fopen(UTF16_LE, BOM, path.c_str(), U_WRITE, 0);
    ASSERT_NE(out, nullptr);
    u_fprintf(out, "%S=%d\n", u"caf\xE9", 42);
    u_fclose(out);
    // Two bytes of mark plus nine code units: "café=42" is 7 and the line end takes two, so it is
    // written as CR LF.
    EXPECT_EQ(std::filesystem::file_size(path), 2u + 2u * 9u);
    UnicodeFile* in = u_fopen(UTF16_LE, DEFAULT_BOM, path.c_str(), U_READ, USE_BOM_MASK);
    ASSERT_NE(in, nullptr);
    unichar line[32];
    // The line comes back with its end stripped, 7 characters; the next call meets end of file and
    // gives -1.
    EXPECT_EQ(u_fgets_limit_strip(line, 32, in), 7);
    EXPECT_EQ(std::u16string(line), u"caf\xE9=42");
    EXPECT_EQ(u_fgets_limit_strip(line, 32, in), -1);
    u_fclose(in);
    std::filesystem::remove(path);
}
