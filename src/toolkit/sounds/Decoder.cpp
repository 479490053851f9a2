/*
 * Keeps the process-wide table of decoders by file extension and hands a file to the decoder whose
 * extension ends its path. The table is a function-local static, so it exists before the first
 * registration, whatever the order of static initialisation.
 */
#include "toolkit/sounds/Decoder.h"

#include "platform/Assert.h"
#include "toolkit/sounds/Reporter.h"

#include <map>

namespace {

using Registry = std::map<std::string, std::shared_ptr<const Decoder>>;

Registry& registry() {
    static Registry decoders;
    return decoders;
}

}  // namespace

void Decoder::registerDecoder(std::shared_ptr<const Decoder> decoder, const std::string& extension) {
    Registry& decoders = registry();
    auto existing = decoders.find(extension);
    // The message names the decoder already registered. In any case, std::map::emplace leaves an
    // existing entry in place.
    QV_ASSERT(existing == decoders.end(),
              "There is already a decoder for ”" + extension +
                  "“: " + (existing == decoders.end() ? std::string() : existing->second->name()) + ".");
    decoders.emplace(extension, std::move(decoder));
}

std::shared_ptr<Sample> Decoder::decodeFile(const std::filesystem::path& file, platform::Error* error) {
    const std::string path = file.string();
    // The map is walked in key order, so with "caf" and "wav" registered, "caf" is tried first.
    // The match is on the path's last characters, not on a parsed extension.
    for (const auto& [extension, decoder] : registry()) {
        if (path.ends_with(extension)) return decoder->decode(file, error);
    }
    Reporter::forDomain(kSampleDecoderErrorDomain, error)
        .errorWithCode(1, "No suitable decoder found for " + path + ".");
    return nullptr;
}

std::shared_ptr<Sample> Decoder::decode(const std::filesystem::path&, platform::Error*) const {
    QV_ASSERT(false, "Decoder subclasses have to override this method.");
    return nullptr;
}
