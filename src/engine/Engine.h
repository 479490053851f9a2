// Start-up of the linguistic engine: everything that must be ready before a tool runs (the
// standard records of the file layer, the standard text files, and the tables of the other engine
// parts), done explicitly rather than by static initialisers. Safe to call more than once and from
// several threads; only the first call does the work.
#pragma once

namespace engine {

void initialize_engine();

}  // namespace engine
