// Compress: compiles a dictionary of inflected forms into its .bin automaton and .inf code lines.
#include "engine/tools/Compress.h"

#include "engine/base/FileNames.h"
#include "engine/base/ProgramInvoker.h"
#include "engine/base/ToolCommon.h"
#include "engine/core/Error.h"
#include "engine/dico/BinDictionary.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/InflectionCode.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"
#include "engine/tools/Tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace engine {

const char* const usage_Compress =
    "Usage: Compress [OPTIONS] <dictionary>\n"
    "\n"
    "  <dictionary>: any DELAF or DELACF dictionary\n"
    "\n"
    "OPTIONS:\n"
    "  -o BIN/--output=BIN: name of the compressed dictionary (its extension becomes .bin)\n"
    "  -f/--flip: swap the inflected form and the lemma of every entry\n"
    "  -s/--semitic: compute the codes for a semitic language\n"
    "  -h/--help: this help\n"
    "\n"
    "Compresses the dictionary into a .bin automaton of its inflected forms and a .inf file\n"
    "of compressed codes, one line per distinct set of codes.\n";

// k and q take an argument and are consumed by handle_encoding_option before the switch in
// main_Compress.
const char* const optstring_Compress = ":fshk:q:o:";

const LongOption lopts_Compress[] = {
    {"flip", OPT_NO_ARGUMENT, nullptr, 'f'},
    {"semitic", OPT_NO_ARGUMENT, nullptr, 's'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"output", OPT_REQUIRED_ARGUMENT, nullptr, 'o'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

namespace {

// Removes the half-made outputs unless the run got to the end: those the run made, never a link standing
// where one goes nor a file that was there before.
struct OutputGuard {
    // An empty name means that output has not been created yet, so the destructor removes only
    // outputs whose creation was recorded.
    std::string inf, bin;
    // The identity of the file each open created, passed to af_remove_made so that removal targets
    // that file.
    FileIdentity inf_made, bin_made;
    // Set only once the automaton has been written and closed.
    bool done = false;
    ~OutputGuard() {
        if (done) return;
        if (!inf.empty()) af_remove_made(inf.c_str(), inf_made);
        if (!bin.empty()) af_remove_made(bin.c_str(), bin_made);
    }
};

// variant is a copy of the entry with only its two forms replaced; those pointers refer to the
// caller's buffers, which outlive this call.
void add_variant(DictionaryBuilder& builder, const dela_entry* entry, unichar* inflected, unichar* lemma,
                 int semitic, int line_number) {
    unprotect_equal_signs(inflected);
    unprotect_equal_signs(lemma);
    dela_entry variant = *entry;
    variant.inflected = inflected;
    variant.lemma = lemma;
    UstringPtr code(new_Ustring_empty());
    build_inflection_code(&variant, code.get(), semitic);
    // add_entry refuses a code set whose .inf line would exceed INF_MAX_LINE, and that refusal is
    // fatal.
    if (!builder.add_entry(inflected, code->str))
        die_with_message("Line %d: the codes of %S would make a .inf line longer than %d characters\n",
                         line_number, inflected, INF_MAX_LINE);
}

void add_line(DictionaryBuilder& builder, dela_entry* entry, bool flip, int semitic, int line_number) {
    // The swap changes the entry itself, so the codes built below see the flipped forms.
    if (flip) std::swap(entry->inflected, entry->lemma);
    // These are copies, so each variant's replacements below start again from the same unmodified
    // forms.
    std::u16string inflected = entry->inflected;
    std::u16string lemma = entry->lemma;
    if (has_unprotected_equal(inflected.c_str()) || has_unprotected_equal(lemma.c_str())) {
        // A line with an unprotected equal sign is added twice, once with a space joiner and once
        // with a hyphen joiner, and never in its original form.
        for (unichar joiner : {u' ', u'-'}) {
            std::u16string f = inflected, l = lemma;
            replace_unprotected_equal(f.data(), joiner);
            replace_unprotected_equal(l.data(), joiner);
            add_variant(builder, entry, f.data(), l.data(), semitic, line_number);
        }
        return;
    }
    add_variant(builder, entry, inflected.data(), lemma.data(), semitic, line_number);
}

int compress(const ToolEncodings& encodings, bool flip, int semitic, const char* dictionary,
             const char* output) {
    std::string destination = output != nullptr ? output : dictionary;
    // Declared first so that a return 1 after an output has been created leaves that output to the
    // guard for removal.
    OutputGuard guard;
    std::string bin = with_extension(destination, ".bin");
    std::string inf = with_extension(bin, ".inf");
    // The outputs must never overwrite the dictionary being read, by its name or by any other (the
    // automaton is written after the dictionary is closed).
    if (bin == dictionary || inf == dictionary)
        die_with_message("The output %s would overwrite the dictionary %s\n",
                         bin == dictionary ? bin.c_str() : inf.c_str(), dictionary);
    HeldInputs inputs;
    inputs.hold(dictionary);
    // Cleared so that die_file_failure reports the error of this open, not an earlier one.
    errno = 0;
    UFilePtr in(u_fopen(encodings.encoding, encodings.bom, dictionary, U_READ, encodings.mask));
    if (in == nullptr) die_file_failure("open", dictionary, errno);
    {
        UFilePtr out(u_fopen(encodings.encoding, encodings.bom, inf.c_str(), U_WRITE, 0));
        if (out == nullptr) {
            // Saved before closing the dictionary, since closing could change errno.
            const int error = errno;
            in.reset();
            die_file_failure("create file", inf.c_str(), error);
        }
        guard.inf = inf;
        guard.inf_made = out->f->made;
        // A ten-digit placeholder count creates the .inf file and records it in the guard before
        // the long read; the file is rewritten later with the real count in the same width.
        u_fprintf(out.get(), "0000000000\n");
        if (!close_written_file(out, inf.c_str())) return 1;
    }
    DictionaryBuilder builder;
    u_printf("Compressing...\n");
    Ustring* line = new_Ustring_empty();
    UstringPtr line_owner(line);
    int index = 0;
    // index counts every line read, comment and empty lines included, starting at 0, so line
    // numbers in messages are zero-based.
    for (; u_fgets_nolimit(line, in.get()) != -1; index++) {
        // Reports progress every 10000 lines; the carriage return lets the next report overwrite
        // this one.
        if (index % 10000 == 0) u_printf("%d line%s read...       \r", index, index > 1 ? "s" : "");
        // A line starting with '/' is a comment.
        if (line->len > 0 && line->str[0] == '/') continue;
        if (line->len == 0) {
            u_printf("Line %d: empty line\n", index);
            continue;
        }
        DelaEntryPtr entry(tokenize_DELAF_line(line->str, 1, 1, nullptr, 0));
        // A line that does not tokenize is skipped without stopping the run.
        if (entry == nullptr) continue;
        add_line(builder, entry.get(), flip, semitic, index);
    }
    in.reset();
    u_printf("Minimizing...                      \n");
    int root_height = builder.minimize();
    for (int h = 0; h <= root_height; h++)
        u_printf("%2.0f%% completed...    \r", root_height == 0 ? 100.0 : h * 100.0 / root_height);
    u_printf("Minimization done.                     \n");
    std::vector<std::u16string> lines = builder.compact_inf_lines();
    std::string reason;
    // A failed layout is fatal and reports the reason it gives.
    if (!builder.layout(&reason)) die_with_message("Cannot compress %s: %s\n", dictionary, reason.c_str());
    {
        UFilePtr out(u_fopen(encodings.encoding, encodings.bom, inf.c_str(), U_WRITE, 0));
        if (out == nullptr) die_file_failure("create file", inf.c_str(), errno);
        char count[16];
        // %010d matches the width of the placeholder: 1234 lines give 0000001234.
        std::snprintf(count, sizeof count, "%010d", static_cast<int>(lines.size()));
        u_fprintf(out.get(), "%s\n", count);
        for (const auto& l : lines) u_fprintf(out.get(), "%S\n", l.c_str());
        if (!close_written_file(out, inf.c_str())) return 1;
    }
    int states = 0;
    int transitions = 0;
    std::vector<uint8_t> image = builder.build_image(&states, &transitions);
    AFilePtr file(af_fopen(bin.c_str(), "wb"));
    if (file == nullptr) die_file_failure("create file", bin.c_str(), errno);
    guard.bin = bin;
    guard.bin_made = file->made;
    // Cleared so that the errno handed to close_written_file comes from the write.
    errno = 0;
    // A short write is passed to close_written_file as a failure, together with errno.
    const bool written = af_fwrite(image.data(), 1, image.size(), file.get()) == image.size();
    if (!close_written_file(file, bin.c_str(), !written, errno)) return 1;
    // From here on the guard keeps both outputs.
    guard.done = true;
    u_printf("Binary file: %d bytes\n", static_cast<int>(image.size()));
    int n = static_cast<int>(lines.size());
    // The singular is used only for exactly one: 1 line and 2 lines, 1 entry and 0 entries.
    u_printf("%d line%s read            \n%d INF entr%s created\n", index, index == 1 ? "" : "s", n,
             n == 1 ? "y" : "ies");
    u_printf("%d states, %d transitions\n", states, transitions);
    return 0;
}

}  // namespace

int main_Compress(int argc, char** argv) {
    // With no arguments at all, the usage is printed and the tool succeeds.
    if (argc == 1) {
        print_usage_with_banner(usage_Compress);
        return 0;
    }
    ToolEncodings encodings;
    bool flip = false;
    int semitic = 0;
    const char* output = nullptr;
    OptVars vars;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_Compress, lopts_Compress, nullptr, &vars)) != -1) {
        if (handle_encoding_option(code, vars, encodings)) continue;
        switch (code) {
            case 'f':
                flip = true;
                break;
            case 's':
                semitic = 1;
                break;
            case 'o':
                // An empty output name is fatal.
                if (vars.optarg[0] == '\0') die_with_message("You must specify a non empty output\n");
                output = vars.optarg;
                break;
            case 'h':
                print_usage_with_banner(usage_Compress);
                return 0;
            default:
                fail_option(code, vars, argv);
        }
    }
    // Exactly one argument must remain after the options: the dictionary.
    if (vars.optind != argc - 1) {
        print_error("Invalid arguments: rerun with --help\n");
        return 1;
    }
    return compress(encodings, flip, semitic, argv[vars.optind], output);
}

// Builds a Compress command line and runs main_Compress through the invoker. No -o is passed, so
// the outputs are named after the dictionary. The mask becomes -k only when it is nonzero and can
// be described, and the output encoding becomes -q only when encoding_keyword succeeds.
int run_Compress(Encoding encoding, int bom, int mask, bool flip, bool semitic, const char* dictionary) {
    ProgramInvokerPtr invoker(new_ProgramInvoker(main_Compress, "Compress"));
    char buffer[256];
    if (mask != 0 && describe_accepted_encodings(buffer, sizeof buffer, mask)) {
        add_argument(invoker.get(), "-k");
        add_argument(invoker.get(), buffer);
    }
    if (encoding_keyword(buffer, sizeof buffer, encoding, bom)) {
        add_argument(invoker.get(), "-q");
        add_argument(invoker.get(), buffer);
    }
    if (flip) add_argument(invoker.get(), "-f");
    if (semitic) add_argument(invoker.get(), "-s");
    add_argument(invoker.get(), dictionary);
    return invoke(invoker.get());
}

}  // namespace engine
