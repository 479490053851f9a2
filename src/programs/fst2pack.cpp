// fst2pack: writes the packed form of a grammar given in the .fst2 text form (with every graph's name),
// which the engine reads without parsing text, and its states as the matcher prepares them. The build
// packs the shipped grammars with it.
//   fst2pack INPUT.fst2 OUTPUT
// Exit status 0 when written, 1 when the grammar cannot be loaded or the output written, 2 for bad usage.
#include "engine/Engine.h"
#include "engine/core/Error.h"
#include "engine/dico/PackedGrammarWriter.h"
#include "engine/formats/Fst2.h"
#include "engine/locate/PreparedStates.h"
#include "startup/Program.h"

#include <cstdio>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    const programs::Program program("fst2pack", {.bundle = false});
    if (argc != 3) {
        std::fprintf(stderr, "usage: fst2pack INPUT.fst2 OUTPUT\n");
        return 2;
    }
    engine::initialize_engine();
    try {
        const engine::Fst2Ptr grammar(engine::load_fst2_all_graphs(argv[1], 1));
        if (grammar == nullptr) {
            std::fprintf(stderr, "fst2pack: cannot load %s\n", argv[1]);
            return 1;
        }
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
            std::fprintf(stderr, "fst2pack: %s: packed without prepared states (%s)\n", argv[1],
                         error.what());
        }
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "fst2pack: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const engine::FatalError& error) {
        std::fprintf(stderr, "fst2pack: %s\n", error.what());
        return 1;
    }
    return 0;
}
