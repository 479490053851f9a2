// stringspack: writes the packed form of a string table given as ".strings" text, which the bundle
// reads in place (see platform/StringsTable.h). The build packs the shipped tables with it.
//   stringspack INPUT.strings OUTPUT
// Exit status 0 when written, 1 when the text cannot be read, is damaged or the output cannot be
// written, 2 for bad usage.
#include "platform/Files.h"
#include "platform/StringsTable.h"
#include "startup/Program.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    const programs::Program program("stringspack", {.bundle = false});
    if (argc != 3) {
        std::fprintf(stderr, "usage: stringspack INPUT.strings OUTPUT\n");
        return 2;
    }
    std::string error;
    const auto source = platform::stringsSourceOf(argv[1]);
    const auto text = platform::readWholeFile(argv[1], &error);
    if (!source || !text) {
        std::fprintf(stderr, "stringspack: cannot read %s %s\n", argv[1], error.c_str());
        return 1;
    }
    const auto table = platform::parseStringsTable(*text);
    // A damaged table is not shipped half-packed: the bundle would report it on every run.
    if (!table.error.empty()) {
        std::fprintf(stderr, "stringspack: damaged string table %s, %s\n", argv[1], table.error.c_str());
        return 1;
    }
    const std::string packed = platform::packStringsTable(table.entries, *source);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "stringspack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
