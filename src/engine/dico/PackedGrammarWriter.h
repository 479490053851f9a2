// Writes a loaded grammar in the packed form (dico/PackedGrammar.h), every field the reader reads,
// so that reading the image gives the grammar back as it was: the build packs the shipped grammars
// once and start-up reads them without parsing text.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

struct Fst2;

std::vector<uint8_t> write_fst2_pack(const Fst2* grammar);

}  // namespace engine
