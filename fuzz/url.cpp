// URLs as the HTTP layer meets them: a line parsed on its own, and every later line resolved against
// the first (as a "Location" answer is against its request); every part asked for, and a resolved
// URL's text must parse again.
#include "net/Url.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

void askEveryPart(const platform::net::Url& url) {
    url.isAbsolute();
    url.host();
    url.effectivePort();
    url.user();
    url.path();
    url.lastPathComponent();
    url.pathExtension();
    url.requestTarget();
    url.hostHeader();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = fuzzing::linesOf(fuzzing::textOf(data, size));
    if (lines.empty()) return 0;
    const std::optional<platform::net::Url> base = platform::net::Url::parse(lines[0]);
    if (base) askEveryPart(*base);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        platform::net::percentEscape(platform::net::percentUnescape(lines[i]));
        if (auto url = platform::net::Url::parse(lines[i])) askEveryPart(*url);
        if (!base || !base->isAbsolute()) continue;
        if (auto resolved = base->resolve(lines[i])) {
            askEveryPart(*resolved);
            if (!platform::net::Url::parse(resolved->absoluteString())) std::abort();
        }
    }
    return 0;
}
