// Prepared resources: what the tools would otherwise rebuild on every run from the same registered
// bytes (an alphabet's tables, a grammar's private copy and compiled filters) is made once and shared
// read-only by every run that asks for the same thing. A resource registered anew is prepared again
// on its next use; a run keeps the form it started with until it ends. Switching them off makes every
// run prepare its own, as a tool on disk files does; the results are the same either way.
#pragma once

namespace engine {

// On by default.
void set_prepared_resources_enabled(bool enabled);
bool prepared_resources_enabled();

}  // namespace engine
