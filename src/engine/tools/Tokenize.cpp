// Tokenize: cuts a normalised text into tokens and writes the token files of its analysis folder
// (tokens.txt, text.cod, enter.pos) and three statistics files. Handed over in memory to the later
// tools of a handoff that nobody else watches, the token files are not written.
#include "engine/base/FileNames.h"
#include "engine/base/ToolCommon.h"
#include "engine/chars/Alphabet.h"
#include "engine/chars/SharedAlphabet.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/files/Registries.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/InflectionCode.h"
#include "engine/formats/TextHandoff.h"
#include "engine/formats/TextTokens.h"
#include "engine/memfiles/WrittenNotes.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"
#include "engine/tools/Tools.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace engine {

const char* const usage_Tokenize =
    "Usage: Tokenize [OPTIONS] <txt>\n"
    "\n"
    "  <txt>: the text to tokenize (a .snt file)\n"
    "\n"
    "OPTIONS:\n"
    "  -a ALPH/--alphabet=ALPH: the alphabet file\n"
    "  -c/--char_by_char: every character is a token\n"
    "  -w/--word_by_word: words are runs of letters (default)\n"
    "  -t TOKENS/--tokens=TOKENS: a tokens.txt whose tokens keep their numbers\n"
    "  -k LIST/--input_encoding=LIST: the accepted input encodings\n"
    "  -q KEYWORD/--output_encoding=KEYWORD: the output encoding\n"
    "  --no_statistics: leave out stats.n, tok_by_freq.txt and tok_by_alph.txt\n"
    "  -h/--help: this help\n"
    "\n"
    "Writes tokens.txt, text.cod, enter.pos, stats.n, tok_by_freq.txt and tok_by_alph.txt\n"
    "into the text's _snt folder.\n";

const char* const optstring_Tokenize = ":a:cwt:hk:q:";

namespace {
// A long option alone: no letter stands for it.
constexpr int kNoStatistics = 1000;
}  // namespace

const LongOption lopts_Tokenize[] = {
    {"alphabet", OPT_REQUIRED_ARGUMENT, nullptr, 'a'},
    {"char_by_char", OPT_NO_ARGUMENT, nullptr, 'c'},
    {"word_by_word", OPT_NO_ARGUMENT, nullptr, 'w'},
    {"tokens", OPT_REQUIRED_ARGUMENT, nullptr, 't'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {"no_statistics", OPT_NO_ARGUMENT, nullptr, kNoStatistics},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

namespace {

constexpr int MAX_WORD = 3999;
const char* const kTagWithLineFeed = "Error: a tag containing a new-line sequence has been found\n";

// Token numbers in order of first appearance, with their occurrence counts.
struct TokenTable {
    // A query's few tokens are found by a scan, cheaper than hashing; a text's many through the map,
    // made once the table outgrows the scan.
    static constexpr size_t kScanned = 32;
    std::vector<std::u16string> tokens;
    std::vector<int> counts;
    std::unordered_map<std::u16string, int> numbers;

    int find(const std::u16string& token) const {
        if (tokens.size() <= kScanned) {
            for (size_t i = 0; i < tokens.size(); i++)
                if (tokens[i] == token) return static_cast<int>(i);
            return -1;
        }
        auto it = numbers.find(token);
        return it == numbers.end() ? -1 : it->second;
    }

    // A new token is moved into the table.
    int add(std::u16string&& token, int occurrences) {
        int number = find(token);
        if (number == -1) {
            number = static_cast<int>(tokens.size());
            tokens.push_back(std::move(token));
            counts.push_back(0);
            if (tokens.size() == kScanned + 1) {
                for (size_t i = 0; i < tokens.size(); i++) numbers.emplace(tokens[i], static_cast<int>(i));
            } else if (tokens.size() > kScanned + 1) {
                numbers.emplace(tokens.back(), number);
            }
        }
        counts[static_cast<size_t>(number)] += occurrences;
        return number;
    }
};

// Integers written little-endian through a buffer; a write the file refuses is kept to be said.
class IntWriter {
public:
    // `copy`, when given, gets every integer too.
    // With no file, the copy alone.
    IntWriter(AbstractFile* file, std::vector<int>* copy = nullptr) : file_(file), copy_(copy) {}
    ~IntWriter() { flush(); }
    IntWriter(const IntWriter&) = delete;
    IntWriter& operator=(const IntWriter&) = delete;
    void put(int value) {
        if (copy_ != nullptr) copy_->push_back(value);
        if (file_ == nullptr) return;
        const auto v = static_cast<uint32_t>(value);
        const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                               static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
        bytes_.append(bytes, 4);
        if (bytes_.size() >= 65536) flush();
    }
    void flush() {
        if (bytes_.empty()) return;
        errno = 0;
        if (af_fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size() && !failed_) {
            failed_ = true;
            error_ = errno;
        }
        bytes_.clear();
    }
    // Flushes, then closes the file: false, said in one line, when not every integer reached it.
    bool close(AFilePtr& file, const char* name) {
        flush();
        return close_written_file(file, name, failed_, error_);
    }

private:
    AbstractFile* file_;
    std::vector<int>* copy_;
    std::string bytes_;
    bool failed_ = false;  // a write was refused, with the error number below (0 when unknown)
    int error_ = 0;
};

// Characters of the text read whole, with one of lookahead, and the progress line every 524,288 of them.
class CharReader {
public:
    CharReader(const std::u16string& text, bool char_mode) : text_(text), char_mode_(char_mode) {}
    int get() {
        if (back_ != -2) {
            int c = back_;
            back_ = -2;
            return c;
        }
        if (static_cast<size_t>(read_) == text_.size()) return -1;
        int c = text_[static_cast<size_t>(read_)];
        if (++read_ % 524288 == 0) progress();
        return c;
    }
    void unget(int c) { back_ = c; }
    long position() const { return read_; }
    // The `length` characters read last, the last one given back or not.
    std::u16string last(size_t length) const {
        const size_t end = static_cast<size_t>(read_) - (back_ != -2 ? 1 : 0);
        return text_.substr(end - length, length);
    }

private:
    [[gnu::noinline]] void progress() const {
        int blocks = static_cast<int>(read_ / 524288);
        if (char_mode_)
            u_printf("%d megabytes read...         \r", blocks);
        else
            u_printf("%d megabyte%s read...       \r", blocks, blocks > 1 ? "s" : "");
    }

    const std::u16string& text_;
    bool char_mode_;
    int back_ = -2;
    long read_ = 0;
};

struct Counters {
    int sentences = 0;
    int tokens = 0;
    int words = 0;
    int digits = 0;
};

bool is_separator(int c) {
    return c == ' ' || c == '\n' || c == '\r';
}

bool is_valid_tag(const std::u16string& tag) {
    if (tag == u"{S}" || tag == u"{STOP}") return true;
    std::u16string inside = tag.substr(1, tag.size() - 2);
    int error = 0;
    const DelaEntryPtr entry(tokenize_DELAF_line(inside.c_str(), 0, 0, &error, 0));
    return entry != nullptr;
}

void tokenize_text(CharReader& in, bool char_mode, const Alphabet* alphabet, TokenTable& table,
                   IntWriter& cod, IntWriter& enter, Counters& n) {
    auto emit = [&](std::u16string&& token) {
        cod.put(table.add(std::move(token), 1));
        n.tokens++;
    };
    for (int c = in.get(); c != -1; c = in.get()) {
        if (is_separator(c)) {
            bool line_end = false;
            for (; c != -1 && is_separator(c); c = in.get()) line_end |= c == '\n';
            if (line_end) enter.put(n.tokens);
            emit(u" ");
            if (c == -1) break;
            in.unget(c);
            continue;
        }
        if (c == '{') {
            std::u16string tag = u"{";
            int d;
            if (char_mode) {
                while ((d = in.get()) != -1 && d != '{' && d != '}' &&
                       static_cast<int>(tag.size()) < MAX_WORD) {
                    if (d == '\n') die_with_message(kTagWithLineFeed);
                    tag += static_cast<char16_t>(d);
                }
                if (d != '}')
                    die_with_message("Error: a tag without ending } has been found:\n==>%S<==\n",
                                     tag.c_str());
            } else {
                // A line feed, even a protected one, would split the tag over two lines of tokens.txt.
                while ((d = in.get()) != -1 && d != '}' && static_cast<int>(tag.size()) < MAX_TAG) {
                    if (d == '\\') {
                        tag += static_cast<char16_t>(d);
                        if ((d = in.get()) == -1) break;
                    }
                    if (d == '\n') die_with_message(kTagWithLineFeed);
                    tag += static_cast<char16_t>(d);
                }
                if (d != '}')
                    die_with_message("Error: a tag without ending } has been found:\n%S\n", tag.c_str());
            }
            tag += u'}';
            if (tag == u"{S}")
                n.sentences++;
            else if (!is_valid_tag(tag))
                die_with_message("The text contains an invalid tag. Engine cannot process it.");
            emit(std::move(tag));
            continue;
        }
        if (is_alphabet_letter(static_cast<unichar>(c), alphabet)) {
            n.words++;
            if (char_mode) {
                emit(std::u16string(1, static_cast<char16_t>(c)));
                continue;
            }
            // The word's letters follow one another in the text: it is cut out once its end is found.
            size_t length = 1;
            int d;
            while ((d = in.get()) != -1 && is_alphabet_letter(static_cast<unichar>(d), alphabet)) {
                if (static_cast<int>(++length) >= MAX_WORD) {
                    u_printf("Token too long at position %d:\n<%S>\n", static_cast<int>(in.position()),
                             in.last(length).c_str());
                    d = -2;
                    break;
                }
            }
            if (d != -1 && d != -2) in.unget(d);
            emit(in.last(length));
            continue;
        }
        if (c >= '0' && c <= '9') n.digits++;
        emit(std::u16string(1, static_cast<char16_t>(c)));
    }
}

// The in-place quicksort of the statistics files, on the tokens and their counts together.
template <class Before>
void sort_tokens(std::vector<std::u16string>& tokens, std::vector<int>& counts, int lo, int hi,
                 Before before) {
    while (lo < hi) {
        int middle = (lo + hi) / 2;
        std::u16string pivot_token = tokens[middle];
        int pivot_count = counts[middle];
        int i = hi + 1;
        int j = lo - 1;
        int p;
        while (true) {
            do i--;
            while (i > lo && before(pivot_token, pivot_count, tokens[i], counts[i]));
            do j++;
            while (j < hi && before(tokens[j], counts[j], pivot_token, pivot_count));
            if (j >= i) {
                p = i;
                break;
            }
            std::swap(tokens[i], tokens[j]);
            std::swap(counts[i], counts[j]);
        }
        sort_tokens(tokens, counts, lo, p, before);
        lo = p + 1;
    }
}

// The first line of tokens.txt: the token count in ten digits, as "%010d" writes it.
struct CountLine {
    static constexpr size_t kLength = 11;
    char16_t units[kLength];
    explicit CountLine(int count) {
        std::fill(units, units + 10, u'0');
        units[10] = u'\n';
        for (int i = 9; i >= 0 && count > 0; --i, count /= 10)
            units[i] = static_cast<char16_t>(u'0' + count % 10);
    }
};

// Writes the token list into tokens.txt, open since the start of the run with a count of zero, and
// the count over that zero; the list goes with the file for the next reader (the table loses it).
void write_tokens_file(UnicodeFile* out, int64_t count_position, TokenTable& table) {
    // One write of every line: a token ends at its first NUL, as a "%S" would end it.
    size_t length = 0;
    for (const auto& token : table.tokens) length += std::u16string_view(token.c_str()).size() + 1;
    std::u16string lines;
    lines.reserve(length);
    for (const auto& token : table.tokens) {
        lines += std::u16string_view(token.c_str());
        lines += u'\n';
    }
    u_fputs_n(lines.data(), lines.size(), out);
    const CountLine count(static_cast<int>(table.tokens.size()));
    af_fseek(out->f, count_position, SEEK_SET);
    u_fputs_n(count.units, CountLine::kLength, out);
    note_written_tokens(out, count_position, std::move(table.tokens));
}

// Leaves the tokens to the later tools of the handoff, with the coded text and line ends given while
// cutting, as they would read them back: a token ends at its first NUL. False when a token would not
// read back as one line: the caller clears the tokens handed until then.
bool hand_off_tokens(TextHandoff& handoff, const TokenTable& table) {
    TextTokens& tokens = handoff.tokens;
    for (const auto& written : table.tokens) {
        const std::u16string_view token(written.c_str());
        if (!is_single_line(token)) return false;
        const int n = static_cast<int>(tokens.token.size());
        tokens.token.emplace_back(token);
        if (token == u"{S}")
            tokens.SENTENCE_MARKER = n;
        else if (token == u"{STOP}")
            tokens.STOP_MARKER = n;
        else if (token == u" ")
            tokens.SPACE = n;
    }
    tokens.N = static_cast<int>(tokens.token.size());
    handoff.has_tokens = true;
    return true;
}

// Makes `name` hold `values` as four-byte integers, as a run that wrote it while cutting leaves it.
bool write_int_file(const char* name, const std::vector<int>& values) {
    AFilePtr file(af_fopen(name, "wb"));
    if (file == nullptr) {
        print_file_failure("create file", name, errno);
        return false;
    }
    IntWriter writer(file.get());
    for (const int value : values) writer.put(value);
    return writer.close(file, name);
}

// Makes tokens.txt with a count of zero, which a failed run leaves; the position of that count in
// `count_position`.
UFilePtr open_tokens_file(const snt_files& files, const ToolEncodings& encodings, int64_t* count_position) {
    UFilePtr tokens(u_fopen(encodings.encoding, encodings.bom, files.tokens_txt, U_WRITE, 0));
    if (tokens == nullptr) {
        print_file_failure("create file", files.tokens_txt, errno);
        return nullptr;
    }
    *count_position = af_ftell(tokens->f);
    const CountLine no_count(0);
    u_fputs_n(no_count.units, CountLine::kLength, tokens.get());
    return tokens;
}

// The statistics files; one that cannot be made is said and left out, and fails the run at its end; one
// that does not take all that is written fails the run at once (false, said in one line).
bool write_statistics(const snt_files& files, const ToolEncodings& encodings, const TokenTable& table,
                      const Counters& n, const Alphabet* alphabet) {
    int letters = 0;
    int one_digits = 0;
    for (const auto& token : table.tokens) {
        if (is_alphabet_letter(token[0], alphabet)) letters++;
        if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') one_digits++;
    }
    int diff = static_cast<int>(table.tokens.size());
    if (UFilePtr out{u_fopen(encodings.encoding, encodings.bom, files.stats_n, U_WRITE, 0)}) {
        u_fprintf(out.get(),
                  "%d sentence delimiter%s, %d (%d diff) token%s, %d (%d) simple form%s, %d (%d) digit%s\n",
                  n.sentences, n.sentences > 1 ? "s" : "", n.tokens, diff, n.tokens > 1 ? "s" : "", n.words,
                  letters, n.words > 1 ? "s" : "", n.digits, one_digits, n.digits > 1 ? "s" : "");
        if (!close_written_file(out, files.stats_n)) return false;
    } else {
        print_result_failure(files.stats_n, errno);
    }
    std::vector<std::u16string> tokens = table.tokens;
    std::vector<int> counts = table.counts;
    int last = static_cast<int>(tokens.size()) - 1;
    sort_tokens(tokens, counts, 0, last,
                [](const std::u16string&, int a, const std::u16string&, int b) { return a > b; });
    if (UFilePtr out{u_fopen(encodings.encoding, encodings.bom, files.tok_by_freq_txt, U_WRITE, 0)}) {
        for (size_t k = 0; k < tokens.size(); k++)
            u_fprintf(out.get(), "%d\t%S\n", counts[k], tokens[k].c_str());
        if (!close_written_file(out, files.tok_by_freq_txt)) return false;
    } else {
        print_result_failure(files.tok_by_freq_txt, errno);
    }
    sort_tokens(tokens, counts, 0, last,
                [](const std::u16string& a, int, const std::u16string& b, int) { return a < b; });
    if (UFilePtr out{u_fopen(encodings.encoding, encodings.bom, files.tok_by_alph_txt, U_WRITE, 0)}) {
        for (size_t k = 0; k < tokens.size(); k++)
            u_fprintf(out.get(), "%S\t%d\n", tokens[k].c_str(), counts[k]);
        if (!close_written_file(out, files.tok_by_alph_txt)) return false;
    } else {
        print_result_failure(files.tok_by_alph_txt, errno);
    }
    return true;
}

void preload_tokens(const char* path, int mask, TokenTable& table) {
    UFilePtr in(u_fopen(UTF16_LE, BOM, path, U_READ, mask));
    if (in == nullptr) die_with_message("Cannot open token file %s\n", path);
    UstringPtr line(new_Ustring_empty());
    if (u_fgets_nolimit(line.get(), in.get()) == -1)
        die_with_message("Unexpected empty token file %s\n", path);
    while (u_fgets_nolimit(line.get(), in.get()) != -1) {
        std::u16string token(line->str, std::min<unsigned>(line->len, 1023));
        table.add(std::move(token), 0);
    }
}

// One run's settings, as the options give them.
struct TokenizeOptions {
    ToolEncodings encodings;
    std::string alphabet_file;
    std::string tokens_file;  // a tokens.txt whose tokens keep their numbers, or empty
    bool char_mode = false;
    bool statistics = true;  // a caller that reads only the token files leaves the statistics out
};

// Cuts the text into tokens and writes the token files of its analysis folder, or hands them over.
int tokenize(const char* text, const TokenizeOptions& options) {
    const ToolEncodings& encodings = options.encodings;
    SntFilesPtr files(new_snt_files_for_text(text));
    // What the run reads, which its results are opened before or after: they may be none of these, but
    // for a token list that is the one the run writes (its tokens are kept in it). They go in the text's
    // folder, which, in a file space, can empty no file of the system.
    HeldInputs inputs;
    if (find_file_space(files->path) == nullptr) {
        inputs.hold(text);
        inputs.hold(options.alphabet_file);
        if (!af_same_file(options.tokens_file.c_str(), files->tokens_txt)) inputs.hold(options.tokens_file);
    }
    // The tokens handed over are replaced as the files are. The handoff stands for files in UTF-16,
    // which its readers would find.
    TextHandoff* handoff = text_handoff(files->path);
    // Normalize's output when it wrote no file, taken as a reader of the file would find it.
    const std::u16string* handed_text = nullptr;
    if (handoff != nullptr) {
        if (handoff->has_text && notes_stand_for_files(encodings.mask)) handed_text = &handoff->text;
        handoff->has_text = false;
        handoff->clear_tokens();
        handoff->line_ends.clear();
        handoff->token_files_unwritten = false;
    }
    TextHandoff* const text_source = handoff;
    if (encodings.encoding != UTF16_LE || encodings.bom != DEFAULT_BOM) handoff = nullptr;
    // Handed over, the token files are read by nobody: none is written.
    bool unwritten = handoff != nullptr && handoff_replaces_files();
    // The text as Normalize left it in memory, or else read from its file.
    const std::shared_ptr<const std::u16string> written =
        handed_text == nullptr && notes_stand_for_files(encodings.mask) ? written_text_note(text) : nullptr;
    errno = 0;
    UFilePtr in(written != nullptr || handed_text != nullptr
                    ? nullptr
                    : u_fopen(encodings.encoding, encodings.bom, text, U_READ, encodings.mask));
    if (written == nullptr && handed_text == nullptr && in == nullptr)
        die_file_failure("open text file", text, errno);
    SharedAlphabet alphabet;
    if (!options.alphabet_file.empty()) {
        alphabet = load_shared_alphabet(options.alphabet_file.c_str(), 0);
        if (alphabet == nullptr) {
            print_error("Cannot load alphabet file %s\n", options.alphabet_file.c_str());
            return 1;
        }
    }
    AFilePtr cod(unwritten ? nullptr : af_fopen(files->text_cod, "wb"));
    if (!unwritten && cod == nullptr) {
        print_file_failure("create file", files->text_cod, errno);
        return 1;
    }
    AFilePtr enter(unwritten ? nullptr : af_fopen(files->enter_pos, "wb"));
    if (!unwritten && enter == nullptr) {
        print_file_failure("create file", files->enter_pos, errno);
        return 1;
    }
    TokenTable table;
    // A query has a few dozen tokens; a large text grows the table. Kept under a kilobyte: a larger
    // first request makes the allocator sort its free lists.
    table.tokens.reserve(24);
    table.counts.reserve(24);
    // A run that fails leaves the files it made as they stand; one that writes none leaves them so.
    bool tokens_made = false;
    auto leave_failed_run = [&] {
        if (!unwritten) return;
        write_int_file(files->text_cod, handoff->coded);
        write_int_file(files->enter_pos, handoff->line_ends);
        int64_t position = 0;
        if (tokens_made) open_tokens_file(*files, encodings, &position);
    };
    try {
        if (!options.tokens_file.empty()) preload_tokens(options.tokens_file.c_str(), encodings.mask, table);
    } catch (...) {
        leave_failed_run();
        throw;
    }
    // Made at once with a count of zero, which a failed run leaves; the list and its count at the end.
    int64_t count_position = 0;
    UFilePtr tokens;
    if (!unwritten) {
        tokens = open_tokens_file(*files, encodings, &count_position);
        if (tokens == nullptr) return 1;
    }
    tokens_made = true;
    u_printf("Tokenizing text...\n");
    Counters counters;
    IntWriter cod_writer(cod.get(), handoff != nullptr ? &handoff->coded : nullptr);
    IntWriter enter_writer(enter.get(), handoff != nullptr ? &handoff->line_ends : nullptr);
    try {
        std::u16string chars;
        if (in != nullptr) u_fgetc_to_end(in.get(), chars);
        in.reset();
        CharReader reader(handed_text != nullptr ? *handed_text
                          : written != nullptr   ? *written
                                                 : chars,
                          options.char_mode);
        tokenize_text(reader, options.char_mode, alphabet.get(), table, cod_writer, enter_writer, counters);
    } catch (...) {
        leave_failed_run();
        throw;
    }
    if (text_source != nullptr) text_source->text.clear();  // its room stays for the next text
    // A file that did not take every integer (a full disk) fails the run: "Done." is said over whole files.
    if (!unwritten &&
        (!cod_writer.close(cod, files->text_cod) || !enter_writer.close(enter, files->enter_pos)))
        return 1;
    if (handoff != nullptr && !hand_off_tokens(*handoff, table)) {
        // A token the handoff cannot hold: the files are written after all.
        if (unwritten) {
            if (!write_int_file(files->text_cod, handoff->coded) ||
                !write_int_file(files->enter_pos, handoff->line_ends))
                return 1;
            tokens = open_tokens_file(*files, encodings, &count_position);
            if (tokens == nullptr) return 1;
            unwritten = false;
        }
        handoff->clear_tokens();
    }
    if (options.statistics && !write_statistics(*files, encodings, table, counters, alphabet.get())) return 1;
    if (unwritten) {
        handoff->token_files_unwritten = true;
    } else {
        write_tokens_file(tokens.get(), count_position, table);  // last: it takes the table's tokens
        if (!close_written_file(tokens, files->tokens_txt)) return 1;
    }
    if (!run_lost_a_result()) u_printf("\nDone.\n");
    return 0;
}

}  // namespace

int main_Tokenize(int argc, char** argv) {
    if (argc == 1) {
        print_usage_with_banner(usage_Tokenize);
        return 0;
    }
    TokenizeOptions options;
    OptVars vars;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_Tokenize, lopts_Tokenize, nullptr, &vars)) != -1) {
        if (handle_encoding_option(code, vars, options.encodings)) continue;
        switch (code) {
            case 'a':
                if (vars.optarg[0] == '\0')
                    die_with_message("You must specify a non empty alphabet file name\n");
                options.alphabet_file = vars.optarg;
                break;
            case 'c':
                options.char_mode = true;
                break;
            case 'w':
                options.char_mode = false;
                break;
            case 't':
                if (vars.optarg[0] == '\0')
                    die_with_message("You must specify a non empty token file name\n");
                options.tokens_file = vars.optarg;
                break;
            case kNoStatistics:
                options.statistics = false;
                break;
            case 'h':
                print_usage_with_banner(usage_Tokenize);
                return 0;
            default:
                fail_option(code, vars, argv);
        }
    }
    if (vars.optind != argc - 1) fail_arguments();
    return tokenize(argv[vars.optind], options);
}

}  // namespace engine
