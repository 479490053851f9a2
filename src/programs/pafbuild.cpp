// pafbuild [--sorted] [--zip] INPUT.tsv OUTPUT.paf
// Turns a readable table (see model/packed/PackedTableText.h) into a packed table file: hashed by default,
// sorted with its offset index with --sorted, stored as the member "paf.paf" of a zip archive with --zip.
#include "model/packed/PackedTableText.h"
#include "startup/Program.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const programs::Program program("pafbuild", {.bundle = false});
    bool sorted = false, zipped = false;
    std::string input, output;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--sorted") {
            sorted = true;
        } else if (argument == "--zip") {
            zipped = true;
        } else if (argument.rfind("--", 0) == 0 || positional == 2) {
            positional = 3;
            break;
        } else {
            (positional++ == 0 ? input : output) = argument;
        }
    }
    if (positional != 2) {
        std::cerr << "usage: pafbuild [--sorted] [--zip] INPUT.tsv OUTPUT.paf\n";
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "pafbuild: cannot read " << input << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();

    std::string error;
    auto image = packedTableImageFromText(text.str(), sorted, error);
    if (!image) {
        std::cerr << "pafbuild: " << input << ": " << error << "\n";
        return 1;
    }
    if (!writePackedTableFile(output, *image, zipped, "paf.paf", error)) {
        std::cerr << "pafbuild: " << error << "\n";
        return 1;
    }
    return 0;
}
