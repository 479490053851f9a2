#include "speech/SpeechReachability.h"

#include <memory>
#include <mutex>

namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

SpeechReachability::FlagsSource& testSource() {
    static SpeechReachability::FlagsSource source;
    return source;
}

}  // namespace

std::unique_ptr<SpeechReachability> SpeechReachability::forInternetConnection() {
    return std::make_unique<SpeechReachability>();
}

std::optional<std::uint32_t> SpeechReachability::flags() const {
    std::lock_guard<std::mutex> lock(sourceMutex());
    if (testSource()) return testSource()();
    return kSpeechReachabilityReachable;
}

void SpeechReachability::setFlagsSourceForTesting(FlagsSource source) {
    std::lock_guard<std::mutex> lock(sourceMutex());
    testSource() = std::move(source);
}
