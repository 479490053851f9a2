// pafbuild [--sorted] [--zip] INPUT.tsv OUTPUT.paf
// Turns a readable table (see model/packed/PackedTableText.h) into a packed table file: hashed by default,
// sorted with its offset index with --sorted, stored as the member "paf.paf" of a zip archive with --zip.
#include "model/packed/PackedTableText.h"
#include "platform/Files.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"

#include <string>

namespace {

constexpr programs::Option kOptions[] = {
    programs::flag("sorted", "a sorted table with its offset index, in place of a hashed one"),
    programs::flag("zip", "the table stored as the member \"paf.paf\" of a zip archive"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "pafbuild",
    .description = "Turns a readable table of units or currencies into a packed table file.",
    .options = kOptions,
    .operands = "INPUT.tsv OUTPUT.paf",
    .epilogue = R"(Exit status:
  0  written
  1  the table cannot be read, is damaged, or the output cannot be written
  2  usage error)",
};

// The shipped tables are a few hundred kilobytes.
constexpr std::size_t kLargestTable = 64u * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const programs::Program program("pafbuild", {.bundle = false});
    const std::string input(arguments.operands()[0]), output(arguments.operands()[1]);
    std::string error;
    if (programs::Program::outputIsInput(input, output, &error)) return program.fail(error);
    const auto text = platform::readRegularFile(input, kLargestTable, &error);
    if (!text) return program.fail(error);
    auto image = packedTableImageFromText(*text, arguments.has("sorted"), error);
    if (!image) return program.fail(input + ": " + error);
    if (!writePackedTableFile(output, *image, arguments.has("zip"), "paf.paf", error))
        return program.fail(error);
    return 0;
}
