/*
 * Round-trip tests for the gzip compressor and for the inflater that accepts both gzip and zlib
 * streams. Data is fed whole, in chunks of 1, 1000 and 65536 bytes, or one byte at a time, and the
 * output is checked against direct calls to the platform zlib wrapper. Errors are checked for
 * their domain, code and message text. File tests use a per-test temporary directory and small
 * helpers that write and read raw bytes, so the sizes around multiples of 262144 and the failure
 * cases can be compared byte for byte.
 */
#include "http/HttpDataCompression.h"
#include "http/HttpRequestErrors.h"
#include "platform/Zlib.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

HttpData bytesOf(std::string_view text) {
    return HttpData(text.begin(), text.end());
}

// Text that compresses but is not one repeated byte, so block boundaries matter.
HttpData sampleData(std::size_t size) {
    HttpData data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>("0123456789 abcdef\n"[(i * 31 + i / 7) % 18]);
    return data;
}

void writeFile(const fs::path& path, const HttpData& data) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // later read sees every byte.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

HttpData readData(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads raw bytes up to end of file; a path that cannot be opened yields empty data rather
    // than an error.
    return HttpData(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(HttpDataCompression, ZeroBytesGiveNothingAndNoError) {
    platform::Error error;
    // Empty input yields no result from every entry point, one-shot or streaming, and the error
    // must stay untouched, which the empty domain below confirms.
    EXPECT_FALSE(HttpDataCompressor::compressor()->compressBytes({}, &error, true));
    EXPECT_FALSE(HttpDataDecompressor::decompressor()->uncompressBytes({}, &error));
    EXPECT_FALSE(HttpDataCompressor::compressData({}, &error));
    EXPECT_FALSE(HttpDataDecompressor::uncompressData({}, &error));
    EXPECT_TRUE(error.domain().empty());
}

TEST(HttpDataCompression, InflatesGzipAndZlibInOneCallOrInChunks) {
    auto plain = sampleData(300000);
    platform::Error error;
    auto gzip = HttpDataCompressor::compressData(plain, &error);
    ASSERT_TRUE(gzip);
    ASSERT_EQ((*gzip)[0], 0x1f);  // a gzip header, as Content-Encoding promises
    EXPECT_EQ(platform::zlib::inflate(*gzip, platform::zlib::Format::Gzip), plain);
    EXPECT_EQ(HttpDataDecompressor::uncompressData(*gzip, &error), plain);

    // Each chunk size gets a fresh decompressor, so no state carries over between sizes; a size of
    // 1 forces one call per compressed byte.
    for (std::size_t chunk : {1u, 1000u, 65536u}) {
        SCOPED_TRACE(chunk);
        auto decompressor = HttpDataDecompressor::decompressor();
        HttpData out;
        for (std::size_t at = 0; at < gzip->size(); at += chunk) {
            // The final part takes only what remains, and min keeps the subspan inside the buffer
            // when the size is not a multiple of the chunk.
            auto part = std::span(*gzip).subspan(at, std::min(chunk, gzip->size() - at));
            auto inflated = decompressor->uncompressBytes(part, &error);
            ASSERT_TRUE(inflated) << error.debugDescription();
            out.insert(out.end(), inflated->begin(), inflated->end());
        }
        EXPECT_EQ(out, plain);
    }

    // The same plain bytes in zlib wrapping go through the same entry point, which accepts both
    // wrappers without being told which one it has.
    auto zlibData = platform::zlib::deflate(plain, platform::zlib::Format::Zlib);
    EXPECT_EQ(HttpDataDecompressor::uncompressData(zlibData, &error), plain);

    // What follows the end of the compressed stream is ignored.
    auto trailing = *gzip;
    auto junk = bytesOf("trailing junk");
    trailing.insert(trailing.end(), junk.begin(), junk.end());
    EXPECT_EQ(HttpDataDecompressor::uncompressData(trailing, &error), plain);
}

TEST(HttpDataCompression, OneByteChunksRoundTrip) {
    auto plain = sampleData(5000);
    auto compressor = HttpDataCompressor::compressor();
    HttpData gzip;
    platform::Error error;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // Only the call for the last byte passes true for finishing, so the data calls complete
        // the stream themselves and closeStream afterwards must report no error.
        auto out = compressor->compressBytes(std::span(plain).subspan(i, 1), &error, i + 1 == plain.size());
        ASSERT_TRUE(out) << error.debugDescription();
        gzip.insert(gzip.end(), out->begin(), out->end());
    }
    EXPECT_FALSE(compressor->closeStream());
    // Inflated byte by byte too: each input byte may yield many output bytes.
    auto decompressor = HttpDataDecompressor::decompressor();
    HttpData out;
    for (auto byte : gzip) {
        // byte is a local copy, so the span points at the loop variable and is valid only for this
        // call.
        auto inflated = decompressor->uncompressBytes(std::span(&byte, 1), &error);
        ASSERT_TRUE(inflated) << error.debugDescription();
        out.insert(out.end(), inflated->begin(), inflated->end());
    }
    EXPECT_EQ(out, plain);
}

TEST(HttpDataCompression, ErrorsCarryTheZlibStatus) {
    platform::Error error;
    // Text that is not a compressed stream fails the one-shot inflate with the compression code of
    // the request error domain.
    EXPECT_FALSE(HttpDataDecompressor::uncompressData(bytesOf("definitely not deflate data"), &error));
    EXPECT_TRUE(error.is(kHttpRequestErrorDomain, RequestErrorCompression));
    EXPECT_EQ(error.localizedDescription(), "Decompression of data failed with code -3");

    // A stream fed without its finish cannot be ended cleanly.
    auto compressor = HttpDataCompressor::compressor();
    // Passing false leaves the stream unfinished, so closing it reports the failure and leaves the
    // compressor not ready.
    ASSERT_TRUE(compressor->compressBytes(sampleData(100), &error, false));
    auto closeError = compressor->closeStream();
    ASSERT_TRUE(closeError);
    EXPECT_EQ(closeError->localizedDescription(), "Compression of data failed with code -3");
    EXPECT_FALSE(compressor->streamReady());
    EXPECT_FALSE(compressor->closeStream());  // closing twice does nothing
}

// Fixture giving each test a fresh temporary home directory; path names a file directly inside it.
class HttpDataFiles : public ::testing::Test {
protected:
    testsupport::TempHome home_;
    fs::path path(const char* name) const { return home_.path() / name; }
};

TEST_F(HttpDataFiles, RoundTripFilesOfAnySizeIncludingWholeChunks) {
    // Sizes are empty, small, exactly four blocks of 262144 bytes, and one block plus 17, so both
    // a whole final block and a short tail are covered.
    for (std::size_t size :
         {std::size_t(0), std::size_t(1000), std::size_t(4 * 262144), std::size_t(262144 + 17)}) {
        SCOPED_TRACE(size);
        auto plain = sampleData(size);
        writeFile(path("plain"), plain);
        platform::Error error;
        ASSERT_TRUE(HttpDataCompressor::compressDataFromFile(path("plain"), path("packed.gz"), &error))
            << error.debugDescription();
        auto packed = readData(path("packed.gz"));
        if (size == 0) {
            EXPECT_TRUE(packed.empty());  // an empty file stays empty
        } else {
            EXPECT_EQ(platform::zlib::inflate(packed, platform::zlib::Format::Gzip),
                      plain);  // a complete stream
        }
        ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile(path("packed.gz"), path("unpacked"), &error))
            << error.debugDescription();
        EXPECT_EQ(readData(path("unpacked")), plain);
    }
}

TEST_F(HttpDataFiles, ReportsMissingSourcesAndUnwritableDestinations) {
    writeFile(path("keep"), bytesOf("precious"));
    platform::Error error;
    // The source is missing, so the call fails and the existing destination file keeps its
    // contents.
    EXPECT_FALSE(HttpDataCompressor::compressDataFromFile(path("missing"), path("keep"), &error));
    EXPECT_EQ(error.localizedDescription(),
              "Compression of " + path("missing").string() + " failed the file does not exist");
    EXPECT_EQ(readData(path("keep")), bytesOf("precious"));  // the destination is left alone

    writeFile(path("plain"), sampleData(10));
    auto badDestination = path("no-such-folder") / "out";
    // The parent folder does not exist, so creating the output file fails and the message names
    // the destination.
    EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(path("plain"), badDestination, &error));
    EXPECT_EQ(error.localizedDescription(), "Decompression of " + path("plain").string() +
                                                " failed because we were to create a file at " +
                                                badDestination.string());

    // A corrupt compressed file fails with the inflater's error.
    EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(path("plain"), path("out"), &error));
    EXPECT_EQ(error.localizedDescription(), "Decompression of data failed with code -3");
    // A null error pointer is accepted, and the call still reports failure through its return
    // value.
    EXPECT_TRUE(HttpDataDecompressor::uncompressDataFromFile(path("plain"), path("out"), nullptr) == false);
}
