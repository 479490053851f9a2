// Start-up of the linguistic engine: everything that must be ready before a tool runs (the
// standard records of the file layer, the standard text files, the built-in allocator providers
// and the memory-file space), done explicitly rather than by static initialisers. The letter
// bitmap and the tool table are constant tables and need nothing. Safe to call more than once and
// from several threads; only the first call does the work.
#pragma once

namespace engine {

void initialize_engine();

}  // namespace engine
