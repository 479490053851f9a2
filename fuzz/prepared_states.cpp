// The prepared states of a packed grammar as the matcher reads them where they lie: the grammar read
// in place (its strings too, where the image has them as UTF-16), its states built, its tags
// classified, then every prepared state asked for. Inputs without the
// header are given one, so the fuzzer works on the body.
#include "EngineFuzzing.h"
#include "engine/core/Error.h"
#include "engine/dico/PackedGrammar.h"
#include "engine/formats/Fst2.h"
#include "engine/locate/PreparedStates.h"
#include "engine/runtime/Allocator.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::setUpEngine();
    // A copy: the reader wants the image at a multiple of 4, as a mapped file is.
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= 32 && std::memcmp(bytes.data(), "FST2pk", 6) != 0)
        std::memcpy(bytes.data(), "FST2pk\0", 7);
    engine::AllocatorPtr pool(engine::create_allocator_from_provider(
        &engine::pool_allocator_provider(), nullptr, "fuzz grammar", engine::AllocatorFreesAllOnClose, 0));
    engine::Fst2* grammar = engine::read_fst2_pack_in_place(bytes.data(), bytes.size(), pool.get());
    if (grammar == nullptr) return 0;
    try {
        // Every state built where it lies, its run found through the image's index.
        long built = 0;
        for (int s = 0; s < grammar->number_of_states; s++) {
            for (const engine::Transition* t = engine::fst2_state(grammar, s)->transitions; t != nullptr;
                 t = t->next)
                built += t->tag_number + t->state_number;
        }
        (void)built;
        const auto tags = engine::locate_detail::usual_state_tags(grammar, size % 2 == 0);
        if (const auto prepared = engine::locate_detail::PreparedStates::open(grammar, tags)) {
            long sum = 0;
            for (int s = 0; s < grammar->number_of_states; s++) {
                engine::locate_detail::OptimizedState o;
                if (!prepared->view(s, o)) continue;
                for (const auto& step : o.steps) sum += step.key + step.transition.target;
                for (const auto& t : o.graph_calls) sum += t.target;
                for (const auto& t : o.token_candidates) sum += t.tag;
                for (const int i : o.candidates_by_tag) sum += i;
            }
            (void)sum;
        }
    } catch (const engine::FatalError&) {
    }
    return 0;
}
