// Whole queries through the text manager, as the converter asks them, in the language the build names
// (QV_FUZZ_LANGUAGE): engine analysis under its time-out, the calculator, the command tree resolved.
#include "model/services/QVAppPreferences.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "query/QueryRunner.h"
#include "query/QueryText.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QV_BUNDLE_DIR", QV_FUZZ_BUNDLE_DIR, 0);
    platform::setPreferredLanguages({QV_FUZZ_LANGUAGE});
    platform::Locale::setCurrentIdentifier(std::string(QV_FUZZ_LANGUAGE) == "fr" ? "fr_FR" : "en_US");
    QVAppPreferences::registerPreferences();
    platform::RunLoop::makeCurrentMain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QueryRunner runner(QVTextManager::sharedManager());
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.empty()) return 0;
    runner.ask(preparedQueryText(text)).resultText();
    return 0;
}
