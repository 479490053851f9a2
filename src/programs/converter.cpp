// converter: answers unit-conversion queries typed in English or French.
// Each argument is a query; with none, one query is read per line of standard input and answered before
// the next line is read. Each query goes through the text manager and the command processor on the main
// thread, with the application's steps, and gives one line: "3 ft 4 in = 101.6 cm", "= 5", a category's
// label, or a conversion error's text.
// Options (--help prints them): --lang en|fr, --debug, --update-rates, --help, --version; "--" ends them, so
// that a query may begin with a dash. Exit status 0 when every query gave a result, 1 otherwise (a
// calculation too large or too small to show gave none, a rate update asked for that failed, an
// incomplete bundle, standard input or output that failed), 2 for a usage error.
#include "platform/Languages.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "query/EngineTextAnalyzer.h"
#include "query/QueryLimits.h"
#include "query/QueryRunner.h"
#include "query/QueryText.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "startup/StandardStreams.h"
#include "startup/rates/RateSources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

// U+FEFF in UTF-8: editors begin a file with it, and files joined keep theirs at the start of a line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view withoutByteOrderMarks(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Output goes through the C streams alone: the C++ standard streams would be set up, with their
// locale, at every start of a process that scripts start once per query.
void print(std::FILE* stream, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stream);
}

constexpr programs::Option kOptions[] = {
    programs::choice("lang", "en|fr",
                     "language of the queries and of the answers (default: fr when "
                     "the first language of LANGUAGE, else of LC_ALL, LC_MESSAGES "
                     "or LANG, is French, else en); numbers are written its way "
                     "unless the environment names a number format (below)"),
    programs::flag("debug",
                   "after each answer, the command markup the query was read as "
                   "(or the part matched, when only a part was) and the time taken"),
    programs::flag("update-rates",
                   "fetch a newer rate file from the rate file server (setting "
                   "RateFileServer, e.g. QV_RATE_FILE_SERVER=http://127.0.0.1:8765) "
                   "and print \"rates updated: DATE\" or \"rates not updated: "
                   "REASON\"; then answer the queries given, from the new rates "
                   "(without any, it reads no standard input)"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "converter",
    .description = R"(Answers unit and currency conversion queries typed in English or French,
one line per query. With no query, reads one query per line of standard input
and answers each as soon as its line is read.)",
    .options = kOptions,
    .operands = "[QUERY]...",
    .epilogue = R"(Examples:
  converter "10 km in miles" "5'9 in cm" "1.8 m in feet and inches"
  converter "2.5 million seconds in days" "= 2^10"
  converter --lang fr "combien de livres dans 5 kg" "= 2,5 * 2"
  converter -- "-40 C in F"
  converter --update-rates "100 USD in EUR"
  echo "100 USD in EUR" | converter

Lines of standard input that are blank (or hold only NUL characters) are
skipped; a query longer than a query may be (2000 characters as typed), on a
line or as an argument, is refused as not understood. A byte-order mark at the
start of a line or of a query is dropped.

Numbers in the answers are written the way of their language ("3 500,5" in
French, "3,500.5" in English) unless the environment names a number format:
LC_ALL or LC_NUMERIC naming a locale (not C or POSIX), or else LANG naming a
locale of that same language (fr_CA.UTF-8 for French answers).

A unit name typed with one letter wrong after its first is read as the name
("kilometes", "galllons"; "métres", only an accent wrong, from six letters)
when it has seven letters or more, every name it lies one letter from may mean
the unit it is read as ("degress": degrees, though one letter from the French
"degres", an angle or Celsius), it is no word of the language, and it keeps the
name's prefix and base:
"milligradians" is not read as "milliradians", nor "kilpmeters" as kilometers.

Exit status:
  0  every query was answered (and the rates updated, with --update-rates)
  1  some query was not understood (a calculation whose value is no number,
     "= 1/0", included), gave a conversion error, or was a calculation too
     large or too small to show; or the rates were not updated, the bundle is
     incomplete, standard input could not be read or standard output not
     written
  2  usage error (an unknown option, --lang without en or fr)
)",
};

// The on-demand update alone: one line that says how it went; with --debug, the whole chain of
// errors behind a failure on standard error.
int updateRates(programs::RateSources& rates, bool debug) {
    const auto update = rates.updateFileNow();
    print(stdout, {update.line(), "\n"});
    if (debug && update.outcome == programs::RateSources::FileUpdate::Outcome::Failed)
        print(stderr, {"  ", platform::printableText(update.error.debugDescription()), "\n"});
    return update.status();
}

// Answers one query with its line (and, with --debug, what it was read as); true when it gave a result.
bool answerQuery(QueryRunner& runner, const std::string& query, bool debug) {
    // A query that fails on the way is one not understood; the others still get their lines.
    QueryAnswer answer;
    QVCommandResultText result;
    // Prepared as the application's editor prepares what it submits.
    const std::string prepared = preparedQueryText(query);
    try {
        answer = runner.ask(prepared);
        result = answer.resultText();
    } catch (const std::exception& error) {
        print(stderr, {"converter: ", error.what(), "\n"});
        answer = QueryAnswer();
        result = QVCommandResultText();
    }

    // One line per query, in order: the answer itself, or a plain word that the query was not understood
    // (a line of blanks alone is an empty one). The query is shown as a terminal can take it.
    print(stdout, {result.text.empty()
                       ? "not understood: " + (isBlankQueryText(query) ? "" : platform::printableText(query))
                       : result.text,
                   "\n"});
    if (debug) {
        print(stdout,
              {"  markup: ", answer.commandInfo ? trimmed(answer.commandInfo->debugString) : "(none)", "\n"});
        if (answer.fragment) {
            const std::u16string text = platform::utf16FromUtf8(answer.fragment->inputString);
            print(stdout, {"  matched only: \"",
                           platform::utf8FromUtf16(std::u16string_view(text).substr(
                               answer.fragment->inputLocation, answer.fragment->inputLength)),
                           "\" as ", trimmed(answer.fragment->debugString), "\n"});
        }
        char time[64];
        std::snprintf(time, sizeof time, "%.3f ms", answer.milliseconds);
        print(stdout, {"  analysis: ", time, "\n"});
    }
    return result.isResult;
}

// Standard input a line at a time, without its line end or the byte-order marks it starts with, kept
// while it fits a query: a longer line is read to its end and dropped, so that memory stays flat whatever
// comes (a stream with no line end at all included). Read from the descriptor in blocks, whatever a read
// gives, so that each line of a conversation is answered as soon as it came; characters are counted as
// the query limit counts them.
class QueryLineReader {
public:
    enum class Read { Line, Overlong, End };
    Read next(std::string& line) {
        line.clear();
        bool overlong = false, any = false, atStart = true;
        // A query's bytes, and the "\r" of a line ended by "\r\n", which is no character of it.
        constexpr std::size_t kRoom = kQueryMaximumBytes + 1;
        while (start_ < end_ || fill()) {
            any = true;
            if (atStart) {
                dropByteOrderMarks();
                if (start_ == end_) continue;
                atStart = false;
            }
            const char* from = buffer_ + start_;
            const auto* lineEnd = static_cast<const char*>(std::memchr(from, '\n', end_ - start_));
            const std::size_t length = lineEnd ? static_cast<std::size_t>(lineEnd - from) : end_ - start_;
            if (!overlong) {
                const std::size_t room = kRoom - line.size();
                overlong = length > room;
                line.append(from, overlong ? room : length);
            }
            start_ += length + (lineEnd ? 1 : 0);
            if (lineEnd) break;
        }
        if (!any) return Read::End;
        if (!overlong && !line.empty() && line.back() == '\r') line.pop_back();
        if (const std::size_t fitting = queryFittingLength(line); fitting < line.size()) {
            line.resize(fitting);
            overlong = true;
        }
        return overlong ? Read::Overlong : Read::Line;
    }
    // The error of the read that failed (standard input closed, a folder), or 0.
    int error() const { return error_; }

private:
    // At a line's start: a mark that the end of a read cut is completed by the next read, and bytes that
    // only begin like one stay the line's.
    void dropByteOrderMarks() {
        for (;;) {
            const std::string_view unread(buffer_ + start_, end_ - start_);
            if (unread.starts_with(kByteOrderMark)) {
                start_ += kByteOrderMark.size();
            } else if (unread.empty() || !kByteOrderMark.starts_with(unread) || !fill()) {
                return;
            }
        }
    }

    // Reads more after the bytes not read yet, which move to the front; false at the end of the input.
    bool fill() {
        const std::size_t kept = end_ - start_;
        if (kept > 0) std::memmove(buffer_, buffer_ + start_, kept);
        start_ = 0;
        end_ = kept;
        if (ended_) return false;
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer_ + kept, sizeof buffer_ - kept);
            if (got > 0) {
                end_ += static_cast<std::size_t>(got);
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error_ = errno;
            ended_ = true;
            return false;
        }
    }

    char buffer_[1 << 16];
    std::size_t start_ = 0, end_ = 0;  // what buffer_ holds that is not read yet
    bool ended_ = false;
    int error_ = 0;
};

// The engine's dictionaries, grammars and caches take longer to free than a batch of queries takes
// to answer, and the system takes the memory back anyway: once the output is flushed and the store
// closed, the process ends without running the tear-down. Sanitizer builds still free everything, so
// that the leak checker tells a real leak from this.
int finished(int status) {
    // Output that did not reach standard output is a failure, whatever the queries gave.
    if (!programs::standardOutputFlushed()) status = 1;
    std::fflush(nullptr);
#if !defined(__SANITIZE_ADDRESS__)
    std::_Exit(status);
#endif
    return status;
}

}  // namespace

int main(int argc, char** argv) try {
    const auto arguments = kCommandLine.parse(argc, argv);
    const bool debug = arguments.has("debug");
    // Numbers follow the language where the environment names no number format (platform/Locale.h).
    if (const auto language = arguments.text("lang"))
        platform::setPreferredLanguages({std::string(*language)});
    // It starts no other program: the bundle it finds is its own business.
    const programs::Program program("converter", {.bundle = false, .preferences = true, .mainLoop = true});
    // Without the whole bundle the engine would refuse its resources and every query go unanswered.
    if (auto lacking = programs::Program::bundleLacks(programs::Program::Use::Queries))
        return program.fail(*lacking);
    // Currency answers come from the rate file, the downloaded one or else the one the bundle ships,
    // and from the web quotes of the pairs converted (see RateSources.h).
    std::optional<programs::RateSources> rates(std::in_place);
    // An update asked for comes first, so that the queries given with it are answered from its rates.
    bool updated = true;
    if (arguments.has("update-rates")) {
        updated = updateRates(*rates, debug) == 0;
        if (arguments.operands().empty()) return updated ? 0 : 1;
    }
    // A file installed while the batch runs answers its later queries; --debug tells when.
    const auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        kQVCurrencyConversionSourceDidChangeNotification, nullptr, [&](const platform::Notification& n) {
            if (debug && !n.object) print(stderr, {"converter: rates updated: ", rates->fileDate(), "\n"});
        });
    rates->serve();
    // The queries come at once: warming the engine's pages on another thread would only race them.
    EngineTextAnalyzer::setPrefetchesResources(false);
    QueryRunner runner(QVTextManager::sharedManager());
    bool allAnswered = true;
    // False once standard output took no more (said once), so that the rest go unasked. Whoever feeds
    // lines one at a time sees each answer before writing the next.
    auto delivered = [&] {
        if (programs::standardOutputFlushed()) return true;
        allAnswered = false;
        return false;
    };
    auto answer = [&](const std::string& query) {
        allAnswered = answerQuery(runner, query, debug) && allAnswered;
        return delivered();
    };
    // A query longer than a query may be, as typed, is not understood and never analysed; it is shown
    // up to the limit.
    auto refuse = [&](std::string_view shown) {
        platform::log(platform::LogLevel::Warning, "query refused: " + overlongQueryReason());
        print(stdout, {"not understood: ", platform::printableText(shown), "…\n"});
        allAnswered = false;
        return delivered();
    };
    if (!arguments.operands().empty()) {
        for (const auto operand : arguments.operands()) {
            // Counted before its long numbers are written shorter, as a line of standard input is.
            const std::string_view query = withoutByteOrderMarks(operand);
            const std::size_t fitting = queryFittingLength(query);
            if (!(fitting < query.size() ? refuse(query.substr(0, fitting)) : answer(std::string(query))))
                break;
        }
    } else {
        // Line by line, each answered as soon as it is read: the input may be a conversation, and
        // holding all of it would make memory grow with its length. Blank lines ask nothing.
        QueryLineReader input;
        std::string line;
        for (QueryLineReader::Read read; (read = input.next(line)) != QueryLineReader::Read::End;) {
            if (read == QueryLineReader::Read::Overlong) {
                if (!refuse(line)) break;
            } else if (!isBlankQueryText(line) && !answer(line)) {
                break;
            }
        }
        // A read that failed (standard input closed, a folder) is no end of input.
        if (input.error()) allAnswered = program.fail(programs::standardInputFailure(input.error())) == 0;
    }
    std::fflush(stdout);
    rates->finishPendingWork();
    if (debug) {
        if (auto failure = rates->file().lastUpdateError())
            print(stderr, {"converter: rates not updated: ",
                           platform::printableText(failure->localizedDescription()), "\n"});
    }
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
    rates.reset();
    return finished(allAnswered && updated ? 0 : 1);
} catch (const std::exception& error) {
    print(stderr, {"converter: ", error.what(), "\n"});
    return 1;
}
