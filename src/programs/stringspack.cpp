// stringspack: writes the packed form of a string table given as ".strings" text, which the bundle
// reads in place (see platform/StringsTable.h). The build packs the shipped tables with it.
//   stringspack INPUT.strings OUTPUT
// Exit status 0 when written, 1 when the text cannot be read, is damaged or the output cannot be
// written, 2 for bad usage.
#include "platform/Files.h"
#include "platform/StringsTable.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

#include <string>

namespace {

constexpr programs::CommandLine kCommandLine{
    .name = "stringspack",
    .description = R"(Writes the packed form of a string table given as ".strings" text, which the
bundle reads in place.)",
    .operands = "INPUT.strings OUTPUT",
    .epilogue = R"(Exit status:
  0  written
  1  the text cannot be read or is damaged, or the output cannot be written
  2  usage error)",
};

// The shipped tables are tens of kilobytes.
constexpr std::size_t kLargestTable = 16u * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const programs::Program program("stringspack", {.bundle = false});
    const std::string input(arguments.operands()[0]), output(arguments.operands()[1]);
    std::string error;
    if (programs::Program::outputIsInput(input, output, &error)) return program.fail(error);
    const auto text = platform::readRegularFile(input, kLargestTable, &error);
    if (!text) return program.fail(error);
    const auto table = platform::parseStringsTable(*text);
    // A damaged table is not shipped half-packed: the bundle would report it on every run.
    if (!table.error.empty()) return program.fail("damaged string table " + input + ", " + table.error);
    const std::string packed =
        platform::packStringsTable(table.entries, platform::stringsSourceOfText(*text));
    // Whole or not at all: a full disk must not leave a truncated table for the bundle to read.
    if (!platform::writeFileAtomically(output, packed, &error, 0644)) return program.fail(error);
    return 0;
}
