// Normalize's replacement rules ("input<TAB>output" lines) and the text they apply to: the input up to
// its first line "==" is the rules file, the rest the text (a fixed query when there is none).
#include "EngineFuzzing.h"
#include "engine/core/Error.h"
#include "engine/tools/Tools.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n==\n");
    const std::string_view rules = input.substr(0, split);
    const std::string_view text =
        split == std::string_view::npos ? "10 km {S} in mi\n" : input.substr(split + 4);
    fuzzing::putMemFile("*fuzz/Norm.txt", reinterpret_cast<const std::uint8_t*>(rules.data()), rules.size());
    fuzzing::putMemFile("*fuzz/q.txt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    char* argv[] = {const_cast<char*>("Normalize"),
                    const_cast<char*>("-k"),
                    const_cast<char*>("utf8"),
                    const_cast<char*>("-q"),
                    const_cast<char*>("utf8"),
                    const_cast<char*>("-r"),
                    const_cast<char*>("*fuzz/Norm.txt"),
                    const_cast<char*>("*fuzz/q.txt"),
                    nullptr};
    try {
        engine::main_Normalize(8, argv);
    } catch (const engine::FatalError&) {
        // The engine's answer to a damaged file.
    }
    return 0;
}
