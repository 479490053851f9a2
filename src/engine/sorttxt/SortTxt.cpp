#include "engine/sorttxt/SortTxt.h"

#include "engine/base/ProgramInvoker.h"
#include "engine/base/Replacement.h"
#include "engine/base/ToolCommon.h"
#include "engine/chars/CharClass.h"
#include "engine/core/Error.h"
#include "engine/text/UnicodePrintf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace engine {

const char* const usage_SortTxt =
    "Usage: SortTxt [OPTIONS] <txt>\n"
    "\n"
    "  <txt>: the text file to sort in place\n"
    "\n"
    "OPTIONS:\n"
    "  -n/--no_duplicates: remove duplicate lines (default)\n"
    "  -d/--duplicates: keep duplicate lines\n"
    "  -r/--reverse: reverse order\n"
    "  -o XXX/--sort_order=XXX: sort order file; each line is a class of characters in rank order\n"
    "  -l XXX/--line_info=XXX: file that receives the number of lines written\n"
    "  -t/--thai: Thai mode\n"
    "  -k/--input_encoding=LIST, -q/--output_encoding=KEYWORD: encodings\n"
    "  -h/--help: this help\n"
    "\n"
    "Empty lines are dropped. A line always comes before the longer lines that begin with it.\n";

const char* const optstring_SortTxt = ":ndro:l:thk:q:";

const LongOption lopts_SortTxt[] = {
    {"no_duplicates", OPT_NO_ARGUMENT, nullptr, 'n'},
    {"duplicates", OPT_NO_ARGUMENT, nullptr, 'd'},
    {"reverse", OPT_NO_ARGUMENT, nullptr, 'r'},
    {"sort_order", OPT_REQUIRED_ARGUMENT, nullptr, 'o'},
    {"line_info", OPT_REQUIRED_ARGUMENT, nullptr, 'l'},
    {"thai", OPT_NO_ARGUMENT, nullptr, 't'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

namespace {

constexpr size_t kMaxLine = 10000;  // a line this long or longer is skipped

// The character order of one run. A character without a class has class 0, itself as canonical
// character and rank 0.
struct SortInfos {
    bool remove_duplicates = true;
    int factor = 1;  // -1 for reverse order
    bool thai = false;
    std::vector<int> char_class = std::vector<int>(0x10000, 0);
    std::vector<unichar> canonical = std::vector<unichar>(0x10000);
    std::vector<int> rank = std::vector<int>(0x10000, 0);

    SortInfos() {
        for (size_t c = 0; c < canonical.size(); c++) canonical[c] = static_cast<unichar>(c);
    }

    int compare_chars(unichar x, unichar y) const {
        const int cx = char_class[x], cy = char_class[y];
        if (cx != 0 && cx == cy) return rank[x] - rank[y];
        if (cx != 0 && cy != 0) return factor * (cx - cy);
        if (cx != 0) return factor;
        if (cy != 0) return -factor;
        return factor * (static_cast<int>(x) - static_cast<int>(y));
    }

    unichar label(unichar c) const { return char_class[c] != 0 ? canonical[c] : c; }
};

// Line n of the order file is class n; its characters take ranks 1, 2, 3... and its first
// character as canonical. A missing file leaves every character without a class.
void load_sort_order(SortInfos& infos, const char* name, int mask, Encoding encoding, int bom) {
    UFilePtr file(u_fopen(encoding, bom, name, U_READ, mask));
    if (file == nullptr) {
        print_error("Cannot open file %s\n", name);
        return;
    }
    int line_class = 1;
    int rank = 1;
    unichar first = 0;
    for (int c; (c = u_fgetc(file.get())) != -1;) {
        if (c == '\n') {
            line_class++;
            rank = 1;
            continue;
        }
        const unichar u = static_cast<unichar>(c);
        if (infos.char_class[u] != 0) {
            print_error("Error in %s: char 0x%x appears several times\n", name, static_cast<unsigned>(u));
            continue;
        }
        if (rank == 1) first = u;
        infos.char_class[u] = line_class;
        infos.canonical[u] = first;
        infos.rank[u] = rank++;
    }
}

// Tone marks left out, each leading vowel swapped with the character after it.
std::u16string thai_sort_key(const std::u16string& line) {
    std::u16string key;
    for (unichar c : line)
        if (!is_thai_tone_mark(c)) key += c;
    for (size_t i = 0; i + 1 < key.size(); i++) {
        if (is_thai_leading_vowel(key[i])) {
            std::swap(key[i], key[i + 1]);
            i++;
        }
    }
    return key;
}

struct SortLine {
    std::u16string text;
    std::u16string labels;
    int count = 1;
};

// Lines sharing their labels are ordered among themselves by factor x this comparison.
int compare_same_labels(const SortInfos& infos, const std::u16string& a, const std::u16string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        if (a[i] == b[i]) continue;
        return infos.thai ? (a[i] < b[i] ? -1 : 1) : infos.compare_chars(a[i], b[i]);
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The order of a depth-first walk over the labels: a line before every longer line it begins,
// branches by the character order of their labels.
int compare_lines(const SortInfos& infos, const SortLine& a, const SortLine& b) {
    const size_t n = std::min(a.labels.size(), b.labels.size());
    for (size_t i = 0; i < n; i++) {
        if (a.labels[i] == b.labels[i]) continue;
        return infos.compare_chars(a.labels[i], b.labels[i]);
    }
    if (a.labels.size() != b.labels.size()) return a.labels.size() < b.labels.size() ? -1 : 1;
    return infos.factor * compare_same_labels(infos, a.text, b.text);
}

// Reads lines ended by a line feed (CR LF already folded). Too long lines are skipped whole.
std::vector<SortLine> load_lines(const SortInfos& infos, UnicodeFile* in, int* lines_read) {
    std::vector<SortLine> lines;
    std::u16string line;
    bool too_long = false;
    int number = 0;
    auto finish = [&] {
        number++;
        if (too_long) {
            print_error("Line %d: line too long\n", number);
        } else if (!line.empty()) {
            SortLine entry;
            entry.labels = infos.thai ? thai_sort_key(line) : line;
            for (unichar& c : entry.labels) c = infos.label(c);
            entry.text = std::move(line);
            lines.push_back(std::move(entry));
        }
        line.clear();
        too_long = false;
    };
    for (int c; (c = u_fgetc(in)) != -1;) {
        if (c == '\n') {
            finish();
            continue;
        }
        if (too_long) continue;
        line += static_cast<unichar>(c);
        if (line.size() >= kMaxLine) {
            too_long = true;
            line.clear();
        }
    }
    *lines_read = number;  // only lines ended by a line feed count
    if (!line.empty() || too_long) finish();
    return lines;
}

// Sorted, and equal lines (neighbours once sorted) merged into one counted line.
std::vector<SortLine> sort_lines(std::vector<SortLine> lines, const SortInfos& infos) {
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const SortLine& a, const SortLine& b) { return compare_lines(infos, a, b) < 0; });
    std::vector<SortLine> merged;
    for (SortLine& line : lines) {
        if (!merged.empty() && merged.back().text == line.text) {
            if (!infos.remove_duplicates) merged.back().count++;
            continue;
        }
        merged.push_back(std::move(line));
    }
    return merged;
}

// Writes the lines beside the file, which they replace once whole, so that a run that fails never
// leaves a truncated text. The number of lines written, or -1 after reporting a failure.
int replace_with_lines(const std::string& file_name, const ToolEncodings& encodings,
                       const std::vector<SortLine>& lines) {
    Replacement replacement(file_name, "sort");
    const std::string& temporary = replacement.temporary();
    int lines_written = 0;
    {
        UFilePtr out(u_fopen(encodings.encoding, encodings.bom, temporary.c_str(), U_WRITE, 0));
        if (out == nullptr) {
            print_file_failure("open temporary file", temporary.c_str(), errno);
            return -1;
        }
        for (const SortLine& line : lines) {
            for (int i = 0; i < line.count; i++) {
                u_fputs_n(line.text.c_str(), line.text.size(), out.get());
                u_fputc('\n', out.get());
                lines_written++;
            }
        }
        // A write that failed (a full disk) must not replace the text with a truncated copy.
        if (!close_written_file(out, temporary.c_str(), "write temporary file")) return -1;
    }
    return replacement.put_in_place() ? lines_written : -1;
}

// One run over the text `file_name`, sorted in place.
int sort_txt(const std::string& file_name, const ToolEncodings& encodings, const std::string& sort_order,
             const std::string& line_info, SortInfos& infos) {
    // The line count is written after the text is replaced and the sort order read: it may be neither
    // (nor the text, which would be lost for its count).
    HeldInputs inputs;
    inputs.hold(file_name);
    inputs.hold(sort_order);
    if (!line_info.empty() && af_same_file(line_info.c_str(), file_name.c_str())) {
        print_file_failure("create file", line_info.c_str(), ETXTBSY);
        return 1;
    }
    if (!sort_order.empty())
        load_sort_order(infos, sort_order.c_str(), encodings.mask, encodings.encoding, encodings.bom);

    errno = 0;
    UFilePtr in(u_fopen(encodings.encoding, encodings.bom, file_name.c_str(), U_READ, encodings.mask));
    if (in == nullptr) {
        print_file_failure("open file", file_name.c_str(), errno);
        return 1;
    }
    u_printf("Loading text...\n");
    int lines_read = 0;
    std::vector<SortLine> lines = load_lines(infos, in.get(), &lines_read);
    in.reset();
    u_printf("%d lines read\n", lines_read);

    u_printf("Sorting and saving...\n");
    const int lines_written = replace_with_lines(file_name, encodings, sort_lines(std::move(lines), infos));
    if (lines_written < 0) return 1;
    if (!line_info.empty()) {
        UFilePtr info(u_fopen(encodings.encoding, encodings.bom, line_info.c_str(), U_WRITE, 0));
        if (info == nullptr) {
            print_file_failure("create file", line_info.c_str(), errno);
            return 1;
        }
        u_fprintf(info.get(), "%d\n", lines_written);
        if (!close_written_file(info, line_info.c_str())) return 1;
    }
    if (!run_lost_a_result()) u_printf("Done.\n");
    return 0;
}

}  // namespace

int main_SortTxt(int argc, char** argv) {
    if (argc == 1) {
        print_usage_with_banner(usage_SortTxt);
        return 0;
    }
    auto infos = std::make_unique<SortInfos>();
    ToolEncodings encodings;
    std::string sort_order, line_info;
    OptVars vars;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_SortTxt, lopts_SortTxt, nullptr, &vars)) != -1) {
        if (handle_encoding_option(code, vars, encodings)) continue;
        switch (code) {
            case 'n':
                infos->remove_duplicates = true;
                break;
            case 'd':
                infos->remove_duplicates = false;
                break;
            case 'r':
                infos->factor = -1;
                break;
            case 'o':
                if (vars.optarg[0] == '\0')
                    die_with_message("You must specify a non empty sort order file name\n");
                sort_order = vars.optarg;
                break;
            case 'l':
                if (vars.optarg[0] == '\0')
                    die_with_message("You must specify a non empty information file name\n");
                line_info = vars.optarg;
                break;
            case 't':
                infos->thai = true;
                break;
            case 'h':
                print_usage_with_banner(usage_SortTxt);
                return 0;
            default:
                fail_option(code, vars, argv);
        }
    }
    if (vars.optind != argc - 1) fail_arguments();
    return sort_txt(argv[vars.optind], encodings, sort_order, line_info, *infos);
}

int sort_text_file(int output_encoding, int bom, int input_encodings, bool keep_duplicates, bool reverse,
                   const char* sort_order, const char* line_info, bool thai, const char* file_name) {
    ProgramInvokerPtr invoker(new_ProgramInvoker(main_SortTxt, "main_SortTxt"));
    char keyword[128];
    if (input_encodings != 0 && describe_accepted_encodings(keyword, sizeof keyword, input_encodings)) {
        add_argument(invoker.get(), "-k");
        add_argument(invoker.get(), keyword);
    }
    if (output_encoding >= 0 && encoding_keyword(keyword, sizeof keyword, output_encoding, bom)) {
        add_argument(invoker.get(), "-q");
        add_argument(invoker.get(), keyword);
    }
    add_argument(invoker.get(), keep_duplicates ? "-d" : "-n");
    if (reverse) add_argument(invoker.get(), "-r");
    if (sort_order != nullptr) {
        add_argument(invoker.get(), "-o");
        add_argument(invoker.get(), sort_order);
    }
    if (line_info != nullptr) {
        add_argument(invoker.get(), "-l");
        add_argument(invoker.get(), line_info);
    }
    if (thai) add_argument(invoker.get(), "-t");
    add_argument(invoker.get(), file_name);
    return invoke(invoker.get());
}

}  // namespace engine
