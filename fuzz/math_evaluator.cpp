// The calculator's arithmetic evaluator over any text.
#include "model/commands/MathEvaluator.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MathEvaluator evaluator;
    evaluator.evaluateExpression(text);
    return 0;
}
