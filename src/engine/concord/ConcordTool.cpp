// The Concord tool: options, the files of the text's analysis folder, then the concordance.
#include "engine/concord/ConcordTool.h"

#include "engine/base/FileNames.h"
#include "engine/base/ToolCommon.h"
#include "engine/concord/Concord.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/core/ThreadObjects.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"
#include "engine/formats/TextHandoff.h"
#include "engine/formats/TextTokens.h"
#include "engine/locate/Matches.h"
#include "engine/memfiles/MemFile.h"
#include "engine/memfiles/WrittenNotes.h"
#include "engine/text/UnicodePrintf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

namespace {

constexpr int SORT_OPTION = 1000;  // long options "TO" ... "RC" answer SORT_OPTION + order

// "N" or "Ns" with N >= 0; false for anything else.
bool parse_context_length(const char* arg, int* length, bool* stops_at_sentence) {
    if (arg[0] < '0' || arg[0] > '9') return false;
    // The digits alone, as strtol reads them after a digit, refused past INT_MAX.
    long long value = 0;
    const char* end = arg;
    for (; *end >= '0' && *end <= '9'; end++) {
        value = value * 10 + (*end - '0');
        if (value > INT_MAX) return false;
    }
    *stops_at_sentence = false;
    if (*end == 's') {
        *stops_at_sentence = true;
        end++;
    }
    if (*end != '\0') return false;
    *length = static_cast<int>(value);
    return true;
}

bool parse_int(const char* arg, int* value) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(arg, &end, 10);
    if (end == arg || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// A memory file, when no observer would see it opened; none else.
std::shared_ptr<MemFile> unobserved_mem_file(const char* name) {
    return is_mem_file_name(name) && !has_file_observers() ? get_mem_file_shared(name) : nullptr;
}

// Reads enter.pos whole; a missing file leaves no line ends.
void read_line_ends(const char* name, std::vector<int32_t>* line_ends) {
    if (const std::shared_ptr<MemFile> file = unobserved_mem_file(name)) {
        // In memory the bytes are there to take, with no opening.
        if (file->size % 4 != 0) die_with_message("Read error on enter.pos file in main_Concord\n");
        line_ends->resize(static_cast<size_t>(file->size / 4));
        if (!line_ends->empty())
            std::memcpy(line_ends->data(), file->buffer, static_cast<size_t>(file->size));
        return;
    }
    AFilePtr in(af_fopen(name, "rb"));
    if (in == nullptr) {
        print_error("Cannot open file %s\n", name);
        return;
    }
    af_fseek(in.get(), 0, SEEK_END);
    int64_t size = af_ftell(in.get());
    af_fseek(in.get(), 0, SEEK_SET);
    if (size < 0 || size % 4 != 0) die_with_message("Read error on enter.pos file in main_Concord\n");
    line_ends->resize(static_cast<size_t>(size / 4));
    size_t count = line_ends->size();
    if (count != 0 && af_fread(line_ends->data(), 4, count, in.get()) != count) {
        die_with_message("Read error on enter.pos file in main_Concord\n");
    }
}

// The matches of an index as read_concord_index would read them back, written over `matches` (whose
// elements keep their room).
void concord_matches(const WrittenIndex& written, std::vector<ConcordMatch>& matches) {
    matches.resize(written.lines.size());
    const bool outputs = written.output_mode != 0;
    for (size_t i = 0; i < matches.size(); i++) {
        const WrittenIndex::Line& line = written.lines[i];
        ConcordMatch& m = matches[i];
        m.start_token = line.start;
        m.start_char = 0;
        m.end_token = line.end;
        m.end_char = line.last_char;
        m.has_output = outputs;
        if (outputs && line.has_output)
            m.output.assign(line.output);
        else
            m.output.clear();
    }
}

// The thread's match list, kept from one run to the next with its room; a run that starts inside
// another (or finds it taken) uses a list of its own, and a large list is not kept.
class MatchRoom {
public:
    MatchRoom() : borrowed_(!busy), matches_(borrowed_ ? kept() : own_) { busy = busy || borrowed_; }
    ~MatchRoom() {
        if (!borrowed_) return;
        busy = false;
        size_t units = 0;
        for (const ConcordMatch& m : matches_) units += m.output.capacity();
        if (matches_.size() > kKeepMatches || units > kKeepUnits) matches_ = {};
    }
    MatchRoom(const MatchRoom&) = delete;
    MatchRoom& operator=(const MatchRoom&) = delete;
    std::vector<ConcordMatch>& matches() { return matches_; }

private:
    static constexpr size_t kKeepMatches = 64;
    static constexpr size_t kKeepUnits = 16384;  // of all outputs
    struct Kept {
        std::vector<ConcordMatch> matches;
    };
    static std::vector<ConcordMatch>& kept() { return thread_object<Kept>().matches; }
    static thread_local bool busy;
    bool borrowed_;
    std::vector<ConcordMatch> own_;
    std::vector<ConcordMatch>& matches_;
};
thread_local bool MatchRoom::busy = false;

// `folder` and `name` one after the other, as the path of a file of the analysis folder.
struct FolderFile {
    char path[SNT_PATH_SIZE];
    FolderFile(std::string_view folder, std::string_view name) {
        if (folder.size() + name.size() >= sizeof path) die_with_message("Path too long in %s\n", "Concord");
        if (!folder.empty()) std::memcpy(path, folder.data(), folder.size());
        std::memcpy(path + folder.size(), name.data(), name.size());
        path[folder.size() + name.size()] = 0;
    }
    const char* c_str() const { return path; }
};

int run_concord(const char* index_name, const ToolEncodings& encodings, ConcordOptions& options) {
    // The text's analysis folder: the one given, else the index's own (kept in the options only for a
    // concordance written to a file).
    char index_folder[SNT_PATH_SIZE];
    const char* folder = options.snt_directory.c_str();
    if (options.snt_directory.empty()) {
        directory_of_path(index_name, index_folder, sizeof index_folder);
        folder = index_folder;
    }
    // Named in place: a query runs Concord once for every answer.
    const FolderFile text_cod(folder, "text.cod");
    const FolderFile tokens_txt(folder, "tokens.txt");
    const FolderFile enter_pos(folder, "enter.pos");
    // The concordance is written after its inputs are read and closed: it may be none of them.
    HeldInputs inputs;
    if (find_file_space(folder) == nullptr) {
        for (const char* name : {index_name, text_cod.c_str(), tokens_txt.c_str(), enter_pos.c_str()})
            inputs.hold(name);
        inputs.hold(options.sort_alphabet);
    }

    // The matches as Locate left them in memory, when opening the index would read them the same way
    // (it was written in UTF-16 with its mark, which the accepted encodings take) and nobody watches
    // the files opened.
    std::shared_ptr<const WrittenIndex> written;
    if (notes_stand_for_files(encodings.mask)) written = written_index_note(index_name);
    UFilePtr index;
    if (written == nullptr) {
        index.reset(u_fopen(UTF16_LE, BOM, index_name, U_READ, encodings.mask));
        if (index == nullptr) {
            print_error("Cannot open concordance index file %s\n", index_name);
            return 1;
        }
    }
    // What Tokenize handed over stands for text.cod, tokens.txt and enter.pos when reading them would give
    // the same.
    TextHandoff* const handoff = text_handoff(folder);
    const bool handed_tokens =
        handoff != nullptr && handoff->has_tokens && notes_stand_for_files(encodings.mask);
    ConcordText text;
    // The coded text's bytes, from memory as they stand or through a mapping.
    const std::shared_ptr<MemFile> cod_file = handed_tokens ? nullptr : unobserved_mem_file(text_cod.c_str());
    MappedFilePtr mapped(handed_tokens || cod_file != nullptr ? nullptr
                                                              : af_open_mapfile(text_cod.c_str(), 0, 0));
    if (handed_tokens) {
        static_assert(sizeof(int) == sizeof(int32_t));
        if (handoff->coded.size() > INT_MAX) die_with_message("Corrupted file %s\n", text_cod.c_str());
        text.length = static_cast<int>(handoff->coded.size());
        if (text.length != 0) text.codes = reinterpret_cast<const int32_t*>(handoff->coded.data());
    } else {
        if (cod_file == nullptr && mapped == nullptr) {
            print_error("Cannot open file %s\n", text_cod.c_str());
            return 1;
        }
        int64_t cod_size =
            cod_file != nullptr ? static_cast<int64_t>(cod_file->size) : af_get_mapfile_size(mapped.get());
        if (cod_size < 0 || cod_size % 4 != 0 || cod_size / 4 > INT_MAX) {
            die_with_message("Corrupted file %s\n", text_cod.c_str());
        }
        text.length = static_cast<int>(cod_size / 4);
        if (text.length != 0) {
            text.codes =
                static_cast<const int32_t*>(cod_file != nullptr ? static_cast<const void*>(cod_file->buffer)
                                                                : af_get_mapfile_pointer(mapped.get(), 0, 0));
            if (text.codes == nullptr) {
                print_error("Cannot open file %s\n", text_cod.c_str());
                return 1;
            }
        }
    }
    // The tokens as Tokenize left them in memory, when reading the file would give them the same way.
    std::shared_ptr<const WrittenTokens> written_tokens;
    if (!handed_tokens && notes_stand_for_files(encodings.mask))
        written_tokens = written_tokens_note(tokens_txt.c_str());
    std::vector<std::u16string> read_tokens;  // when no note stands for the file
    if (handed_tokens) {
        text.tokens = handoff->tokens.token;
        text.sentence_token = handoff->tokens.SENTENCE_MARKER;
    } else if (written_tokens != nullptr) {
        // Read where the note holds them, which stays alive for the run.
        text.tokens = written_tokens->tokens;
        // As the file's reading finds it: the last token that is the mark.
        for (size_t i = 0; i < text.tokens.size(); i++)
            if (text.tokens[i] == u"{S}") text.sentence_token = static_cast<int>(i);
    } else {
        std::unique_ptr<TextTokens> tokens = load_text_tokens(tokens_txt.c_str(), encodings.mask);
        if (tokens == nullptr) {
            print_error("Cannot load text token file %s\n", tokens_txt.c_str());
            return 1;
        }
        read_tokens = std::move(tokens->token);
        text.tokens = read_tokens;
        text.sentence_token = tokens->SENTENCE_MARKER;
    }
    for (int i = 0; i < text.length; i++) {
        if (text.codes[i] < 0 || text.codes[i] >= static_cast<int32_t>(text.tokens.size())) {
            die_with_message("Corrupted file %s: token %d at position %d is not in %s\n", text_cod.c_str(),
                             static_cast<int>(text.codes[i]), i, tokens_txt.c_str());
        }
    }
    if (handed_tokens)
        text.line_ends.assign(handoff->line_ends.begin(), handoff->line_ends.end());  // as enter.pos holds
    else
        read_line_ends(enter_pos.c_str(), &text.line_ends);

    u_printf("Loading concordance index...\n");
    MatchRoom room;
    std::vector<ConcordMatch>& matches = room.matches();
    if (written != nullptr)
        concord_matches(*written, matches);
    else
        matches = read_concord_index(index.get(), nullptr);
    index.reset();
    // The query road takes the uima lines from the handoff; a run logger watching the files still sees
    // concord.txt written.
    if (handoff != nullptr && options.form == FORM_UIMA && !has_file_observers()) {
        hand_off_uima_lines(matches, text, *handoff);
    } else {
        if (options.snt_directory.empty()) options.snt_directory = folder;
        create_concordance(encodings.encoding, encodings.bom, matches, text, options);
    }
    // "Done." only over whole results: the run fails for one that was lost.
    if (!run_lost_a_result()) u_printf("Done.\n");
    return 0;
}

}  // namespace

const char* const usage_Concord =
    "Usage: Concord [OPTIONS] <concord>\n"
    "\n"
    "  <concord>: the concord.ind file of a text, as Locate writes it\n"
    "\n"
    "OPTIONS:\n"
    "  -f X/--font=X: font name of the HTML forms\n"
    "  -s N/--fontsize=N: font size of the HTML forms\n"
    "  -l X/--left=X: left context length in characters; \"Ns\" stops it at a sentence mark\n"
    "  -r X/--right=X: right context length, the same way\n"
    "  --TO, --LC, --LR, --CL, --CR, --RL, --RC: sort order (text order by default; L left context,\n"
    "      C match, R right context)\n"
    "  -H/--html: HTML concordance (default)\n"
    "  -t/--text: text concordance\n"
    "  -e/--xml: XML concordance\n"
    "  -w/--xml-with-header: XML concordance with its header\n"
    "  -g X/--glossanet=X: GlossaNet concordance with the script X\n"
    "  -p X/--script=X: HTML concordance whose links begin with X\n"
    "  -i/--index: \"start end sentence<TAB>match\" per match\n"
    "  -u/--uima: \"start end<TAB>match\" per match, sentence marks counting for nothing\n"
    "  -A/--axis: axis file\n"
    "  -x/--xalign: alignment index\n"
    "  -m X/--merge=X: the whole text with the outputs merged in, written to X\n"
    "  -a X/--alphabet=X: sort alphabet\n"
    "  -T/--thai: Thai text\n"
    "  -d X/--directory=X: the text's analysis folder (default: the folder of <concord>)\n"
    "  -k X/--input_encoding=X: accepted input encodings\n"
    "  -q X/--output_encoding=X: output encoding\n"
    "  -h/--help: this help\n"
    "\n"
    "Writes concord.txt, concord.xml or concord.html into the text's analysis folder.\n";

const char* const optstring_Concord = ":f:s:l:r:Htewg:p:iuAxm:a:Td:hk:q:";

const LongOption lopts_Concord[] = {
    {"font", OPT_REQUIRED_ARGUMENT, nullptr, 'f'},
    {"fontsize", OPT_REQUIRED_ARGUMENT, nullptr, 's'},
    {"left", OPT_REQUIRED_ARGUMENT, nullptr, 'l'},
    {"right", OPT_REQUIRED_ARGUMENT, nullptr, 'r'},
    {"TO", OPT_NO_ARGUMENT, nullptr, SORT_OPTION + TEXT_ORDER},
    {"LC", OPT_NO_ARGUMENT, nullptr, SORT_OPTION + LEFT_CENTER},
    {"LR", OPT_NO_ARGUMENT, nullptr, SORT_OPTION + LEFT_RIGHT},
    {"CL", OPT_NO_ARGUMENT, nullptr, SORT_OPTION + CENTER_LEFT},
    {"CR", OPT_NO_ARGUMENT, nullptr, SORT_OPTION + CENTER_RIGHT},
    {"RL", OPT_NO_ARGUMENT, nullptr, SORT_OPTION + RIGHT_LEFT},
    {"RC", OPT_NO_ARGUMENT, nullptr, SORT_OPTION + RIGHT_CENTER},
    {"html", OPT_NO_ARGUMENT, nullptr, 'H'},
    {"text", OPT_NO_ARGUMENT, nullptr, 't'},
    {"xml", OPT_NO_ARGUMENT, nullptr, 'e'},
    {"xml-with-header", OPT_NO_ARGUMENT, nullptr, 'w'},
    {"glossanet", OPT_REQUIRED_ARGUMENT, nullptr, 'g'},
    {"script", OPT_REQUIRED_ARGUMENT, nullptr, 'p'},
    {"index", OPT_NO_ARGUMENT, nullptr, 'i'},
    {"uima", OPT_NO_ARGUMENT, nullptr, 'u'},
    {"axis", OPT_NO_ARGUMENT, nullptr, 'A'},
    {"xalign", OPT_NO_ARGUMENT, nullptr, 'x'},
    {"merge", OPT_REQUIRED_ARGUMENT, nullptr, 'm'},
    {"alphabet", OPT_REQUIRED_ARGUMENT, nullptr, 'a'},
    {"thai", OPT_NO_ARGUMENT, nullptr, 'T'},
    {"directory", OPT_REQUIRED_ARGUMENT, nullptr, 'd'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

int main_Concord(int argc, char** argv) {
    if (argc == 1) {
        print_usage_with_banner(usage_Concord);
        return 0;
    }
    ToolEncodings encodings;
    ConcordOptions options;
    OptVars vars;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_Concord, lopts_Concord, nullptr, &vars)) != -1) {
        if (handle_encoding_option(code, vars, encodings)) continue;
        if (code >= SORT_OPTION && code <= SORT_OPTION + RIGHT_CENTER) {
            options.sort_order = code - SORT_OPTION;
            continue;
        }
        switch (code) {
            case 'f':
                options.font_name = vars.optarg;
                break;
            case 's':
                if (!parse_int(vars.optarg, &options.font_size))
                    die_with_message("Invalid font size argument: %s\n", vars.optarg);
                break;
            case 'l':
                if (!parse_context_length(vars.optarg, &options.left_context,
                                          &options.left_stops_at_sentence))
                    die_with_message("Invalid left context argument: %s\n", vars.optarg);
                break;
            case 'r':
                if (!parse_context_length(vars.optarg, &options.right_context,
                                          &options.right_stops_at_sentence))
                    die_with_message("Invalid right context argument: %s\n", vars.optarg);
                break;
            case 'H':
                options.form = FORM_HTML;
                break;
            case 't':
                options.form = FORM_TEXT;
                break;
            case 'e':
                options.form = FORM_XML;
                break;
            case 'w':
                options.form = FORM_XML_WITH_HEADER;
                break;
            case 'g':
                if (vars.optarg[0] == '\0') die_with_message("Empty glossanet script argument\n");
                options.form = FORM_GLOSSANET;
                options.script = vars.optarg;
                break;
            case 'p':
                if (vars.optarg[0] == '\0') die_with_message("Empty script argument\n");
                options.form = FORM_SCRIPT;
                options.script = vars.optarg;
                break;
            case 'i':
                options.form = FORM_INDEX;
                break;
            case 'u':
                options.form = FORM_UIMA;
                break;
            case 'A':
                options.form = FORM_AXIS;
                break;
            case 'x':
                options.form = FORM_XALIGN;
                break;
            case 'm':
                if (vars.optarg[0] == '\0') die_with_message("Empty output file name argument\n");
                options.form = FORM_MERGE;
                options.merge_output = vars.optarg;
                break;
            case 'a':
                if (vars.optarg[0] == '\0') die_with_message("Empty alphabet argument\n");
                options.sort_alphabet = vars.optarg;
                break;
            case 'T':
                options.thai = true;
                break;
            case 'd':
                if (vars.optarg[0] == '\0') die_with_message("Empty snt directory argument\n");
                options.snt_directory = vars.optarg;
                if (options.snt_directory.back() != '/' && options.snt_directory.back() != '\\')
                    options.snt_directory += '/';
                break;
            case 'h':
                print_usage_with_banner(usage_Concord);
                return 0;
            default:
                fail_option(code, vars, argv);
        }
    }
    if (vars.optind != argc - 1) fail_arguments();
    if ((options.form == FORM_HTML || options.form == FORM_GLOSSANET) &&
        (options.font_name.empty() || options.font_size <= 0)) {
        die_with_message("The specified output mode is an HTML file: you must specify font parameters\n");
    }
    switch (options.form) {
        case FORM_INDEX:
        case FORM_AXIS:
        case FORM_UIMA:
        case FORM_XML:
        case FORM_XML_WITH_HEADER:
            options.sort_order = TEXT_ORDER;
            options.left_context = 0;
            options.right_context = 0;
            break;
        default:
            break;
    }
    return run_concord(argv[vars.optind], encodings, options);
}

}  // namespace engine
