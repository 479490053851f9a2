// Sound-file decoders and their registry by file extension. Decoder::decodeFile picks the decoder
// registered for the file's extension; PCMDecoder (PCMDecoder.h) handles "wav" and "caf".
// Main thread only; decoders are registered at start-up, before any sound is played.
#pragma once

#include "platform/Error.h"
#include "toolkit/sounds/Sample.h"

#include <filesystem>
#include <memory>
#include <string>

// The error domain of decoding failures.
inline constexpr const char* kSampleDecoderErrorDomain = "Sample Decoder";

class Decoder {
public:
    virtual ~Decoder() = default;

    // The decoder's name, shown when an extension is registered twice.
    virtual std::string name() const = 0;

    // Makes decoder the one for file paths that end with extension. Registering an extension twice
    // is a programming error (an assertion).
    static void registerDecoder(std::shared_ptr<const Decoder> decoder, const std::string& extension);
    // Decodes file with the decoder of the first registered extension its path ends with; nullptr
    // with *error set (domain kSampleDecoderErrorDomain) when no decoder matches or decoding fails.
    static std::shared_ptr<Sample> decodeFile(const std::filesystem::path& file, platform::Error* error);

    // This decoder's decoding; every decoder must override it (the base asserts).
    virtual std::shared_ptr<Sample> decode(const std::filesystem::path& file, platform::Error* error) const;
};
