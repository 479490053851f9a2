// What a proxy auto-configuration script answers ("PROXY h:p; SOCKS h:p; DIRECT"), read into the
// proxy list that is tried.
#include "net/PacEvaluator.h"

#include "FuzzText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::net::PacEvaluator::parseAnswer(fuzzing::textOf(data, size));
    return 0;
}
