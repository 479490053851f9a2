// Response bodies under "Content-Encoding: gzip" (gzip or zlib streams, told by their header), inflated
// in one call and chunk by chunk as they arrive, which must agree; raw deflate data through the
// platform's inflater; and the input gzipped and inflated back, which must give it unchanged.
#include "http/HttpDataCompression.h"
#include "platform/Zlib.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    platform::Error error;
    const std::optional<HttpData> whole = HttpDataDecompressor::uncompressData(bytes, &error);

    auto decompressor = HttpDataDecompressor::decompressor();
    HttpData inPieces;
    bool failed = false;
    const std::size_t piece = fuzzing::pieceSizeOf(size) * 64;
    for (std::size_t at = 0; at < size && !failed; at += piece) {
        auto part = decompressor->uncompressBytes(bytes.subspan(at, std::min(piece, size - at)), &error);
        if (part)
            inPieces.insert(inPieces.end(), part->begin(), part->end());
        else
            failed = true;
    }
    decompressor->closeStream();
    // Data the pieces inflated before a fault is what the whole inflated before it too.
    if (whole && (failed || *whole != inPieces)) std::abort();

    platform::zlib::Inflater raw(platform::zlib::Format::Raw);
    std::vector<std::uint8_t> inflated;
    raw.inflate(bytes, inflated);

    if (size > 0) {
        const auto packed = HttpDataCompressor::compressData(bytes, &error);
        if (!packed) std::abort();
        const auto unpacked = HttpDataDecompressor::uncompressData(*packed, &error);
        if (!unpacked || !std::equal(unpacked->begin(), unpacked->end(), bytes.begin(), bytes.end()))
            std::abort();
    }
    return 0;
}
