// fst2pack: writes the packed form of a grammar given in the .fst2 text form (with every graph's name),
// which the engine reads without parsing text, and its states as the matcher prepares them. The build
// packs the shipped grammars with it.
//   fst2pack INPUT.fst2 OUTPUT
// Exit status 0 when written, 1 when the grammar cannot be loaded or the output written, 2 for bad usage.
#include "engine/Engine.h"
#include "engine/core/Error.h"
#include "engine/dico/PackedGrammarWriter.h"
#include "engine/files/AbstractFile.h"
#include "engine/formats/Fst2.h"
#include "engine/locate/PreparedStates.h"
#include "platform/Files.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr programs::CommandLine kCommandLine{
    .name = "fst2pack",
    .description = R"(Writes the packed form of a grammar given in the .fst2 text form (with every
graph's name), which the engine reads without parsing text, with its states as
the matcher prepares them.)",
    .operands = "INPUT.fst2 OUTPUT",
    .epilogue = R"(Exit status:
  0  written
  1  the grammar cannot be loaded or the output written
  2  usage error)",
};

// The shipped grammars are a few megabytes; a larger input is no grammar of ours.
constexpr std::size_t kLargestGrammar = 256u * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const programs::Program program("fst2pack", {.bundle = false});
    const std::string input(arguments.operands()[0]), output(arguments.operands()[1]);
    if (std::string error; programs::Program::outputIsInput(input, output, &error))
        return program.fail(error);
    // The engine's loader would take a folder or a FIFO for a file.
    if (std::string error; !platform::checkRegularFile(input, kLargestGrammar, &error))
        return program.fail(error);
    engine::initialize_engine();
    try {
        // The loader says why it refuses a file on the engine's standard error: that goes into the
        // one line said here.
        std::string said;
        engine::af_set_std_redirection(
            1, engine::STD_PASS,
            [](const void* bytes, size_t count, void* into) {
                static_cast<std::string*>(into)->append(static_cast<const char*>(bytes), count);
                return count;
            },
            &said);
        const engine::Fst2Ptr grammar(engine::load_fst2_all_graphs(input.c_str(), 1));
        engine::af_set_std_redirection(1, engine::STD_PASS, nullptr, nullptr);
        const std::string why = said.substr(0, said.find('\n'));
        if (grammar == nullptr) return program.fail("cannot load " + input + (why.empty() ? "" : ": " + why));
        if (!why.empty()) program.fail(input + ": " + why);
        auto image = engine::write_fst2_pack(grammar.get());
        // With the states as the matcher prepares them for most queries (with a space, or of one word),
        // read where they lie. They are an addition: a grammar whose tags the matcher refuses is packed
        // without them (and the matcher reports it when it is used).
        try {
            std::vector<std::vector<engine::locate_detail::TagInfo>> classifications{
                engine::locate_detail::usual_state_tags(grammar.get(), true)};
            auto single = engine::locate_detail::usual_state_tags(grammar.get(), false);
            if (!engine::locate_detail::same_state_tags(single, classifications[0]))
                classifications.push_back(std::move(single));
            engine::locate_detail::append_prepared_states(image, grammar.get(), classifications);
        } catch (const engine::FatalError& error) {
            program.fail(input + ": packed without prepared states (" + error.what() + ")");
        }
        // Whole or not at all: a full disk must not leave a truncated grammar for the bundle to load.
        std::string error;
        if (!platform::writeFileAtomically(
                output, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), &error,
                0644))
            return program.fail(error);
    } catch (const engine::FatalError& error) {
        return program.fail(error.what());
    }
    return 0;
}
