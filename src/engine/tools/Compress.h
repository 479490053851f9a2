// Compress, the dictionary compiler (tools/Compress.cpp), as other tools call it in-process.
#pragma once

#include "engine/text/UnicodeFile.h"

namespace engine {

// Runs Compress on `dictionary` with the given output encoding, accepted input encodings (mask 0:
// the default), flip and semitic flags; the .bin and .inf go beside it. Returns the tool's result.
int run_Compress(Encoding encoding, int bom, int mask, bool flip, bool semitic, const char* dictionary);

}  // namespace engine
