// How a drawing process keeps the memory of its pictures. Frames, layer contents and Cairo's groups are
// large blocks made and freed with every screen; by default the C library hands such blocks back to the
// system when they are freed, and the next picture faults its pages in afresh, which on a virtual
// machine costs several times the drawing itself. Application::main and the drawing benchmarks call it.
#pragma once

namespace platform::ui {

// From now on, blocks up to a tablet's frame come from the heap and freed heap stays with the process
// for the next picture (bounded: above a few frames' worth it goes back). Idempotent.
void keepPixelMemory();

}  // namespace platform::ui
