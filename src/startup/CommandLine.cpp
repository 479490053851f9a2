/*
 * Parses a program's argv against its declared options, commands and operands, and renders its
 * help. interpret walks the arguments once: it matches commands by their longest multi-word name,
 * expands long, short and attached option forms, and checks each value with refusal. It then
 * checks command-specific and required options and the operand counts, and returns an Outcome
 * holding either Arguments or a message with its status. parse turns help, version or an error
 * into output and exit, and the Arguments accessors read what was collected. help lays out usage
 * lines and two-column tables through wrapped and appendColumns.
 */
#include "startup/CommandLine.h"

#include "platform/Log.h"
#include "startup/StandardStreams.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// The bundle's names and version, read from data/info/Info.plist when the tree is configured.
#ifndef QV_BUNDLE_DISPLAY_NAME
#define QV_BUNDLE_DISPLAY_NAME "QAX Converter"
#endif
#ifndef QV_BUNDLE_SHORT_VERSION
#define QV_BUNDLE_SHORT_VERSION "unknown"
#endif

namespace programs {
namespace {

using Arguments = CommandLine::Arguments;
using Outcome = CommandLine::Outcome;

// Built in for every program and searched before its own options, so a program option named help
// or version, or one using alias h, is never reached.
constexpr Option kHelp = flag("help", "print this help and exit").withAlias('h');
constexpr Option kVersion = flag("version", "print the version and exit");

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// A usage error as every program says it: "NAME: message", then where the help is.
std::string usageMessage(std::string_view program, std::string_view message) {
    return std::string(program) + ": " + std::string(message) + "\nTry '" + std::string(program) +
           " --help' for more information.\n";
}

// "-x" and "--x" are options; "-", "-40 C in F" and "-.5" are operands.
bool isOption(std::string_view argument) {
    // Only a letter or a second dash after the first dash makes an option, so "-40" and "-.5" stay
    // operands, and "-" alone is too short.
    if (argument.size() < 2 || argument[0] != '-') return false;
    const char next = argument[1];
    return next == '-' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}

// The words of a list separated by spaces.
template <typename Visit>
void forEachWord(std::string_view list, Visit visit) {
    // Runs of spaces are skipped, so "a  b " visits "a" and "b", and an all-space list visits
    // nothing.
    while (!list.empty()) {
        const auto start = list.find_first_not_of(' ');
        if (start == std::string_view::npos) return;
        list.remove_prefix(start);
        const auto end = std::min(list.find(' '), list.size());
        visit(list.substr(0, end));
        list.remove_prefix(end);
    }
}

// A command's option word: "out!" is the option out, which the command needs.
std::string_view optionName(std::string_view word) {
    return word.ends_with('!') ? word.substr(0, word.size() - 1) : word;
}

// Names are compared without the '!' mark, so "out!" contains "out".
bool containsOption(std::string_view list, std::string_view name) {
    bool found = false;
    forEachWord(list, [&](std::string_view word) { found = found || optionName(word) == name; });
    return found;
}

// An operand's name as the messages say it: "[OUT.png]..." is "OUT.png".
std::string_view bareName(std::string_view word) {
    // The suffix comes off before the brackets, so "[OUT.png]..." loses "...", then "[", then "]".
    if (word.ends_with("...")) word.remove_suffix(3);
    if (word.starts_with("[")) word.remove_prefix(1);
    if (word.ends_with("]")) word.remove_suffix(1);
    return word;
}

std::string number(double value, bool whole) {
    char buffer[64];
    // Whole bounds print without decimals (3 as "3"); others use %g, so 0.5 stays "0.5".
    std::snprintf(buffer, sizeof buffer, whole ? "%.0f" : "%g", value);
    return buffer;
}

// "a whole number from 0 to 3", "a number above 0".
std::string expected(const Option& option) {
    const bool whole = option.kind == ValueKind::Whole;
    std::string text = whole ? "a whole number" : "a number";
    // Infinite bounds mean no limit. A whole option with aboveMin false, min 0 and max 3 gives "a
    // whole number from 0 to 3"; with min at minus infinity the text is just "a number".
    const bool bounded = option.max < std::numeric_limits<double>::infinity();
    if (option.aboveMin) {
        text += " above " + number(option.min, whole);
        if (bounded) text += " up to " + number(option.max, whole);
    } else if (option.min > -std::numeric_limits<double>::infinity()) {
        text += bounded ? " from " + number(option.min, whole) + " to " + number(option.max, whole)
                        : " from " + number(option.min, whole);
    }
    return text;
}

// "phone, tablet or watch".
std::string choices(std::string_view list) {
    std::vector<std::string_view> words;
    // Splits at each '|' until the list is empty: "phone|tablet|watch" gives three words, joined
    // below as "phone, tablet or watch"; two words give "phone or tablet".
    for (auto at = list.find('|'); !list.empty(); at = list.find('|')) {
        words.push_back(list.substr(0, at));
        list.remove_prefix(at == std::string_view::npos ? list.size() : at + 1);
    }
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
    return text;
}

bool isChoice(std::string_view list, std::string_view value) {
    // Matches whole entries only, so "tab" is not a choice in "phone|tablet", and an empty list
    // has no choices.
    for (auto at = list.find('|'); !list.empty(); at = list.find('|')) {
        if (list.substr(0, at) == value) return true;
        list.remove_prefix(at == std::string_view::npos ? list.size() : at + 1);
    }
    return false;
}

std::optional<double> parseNumber(std::string_view text, bool whole) {
    const char* end = text.data() + text.size();
    if (whole) {
        long long value = 0;
        // from_chars takes no leading '+' or spaces, and the whole text must be consumed, so
        // "3.0", "+3" and "3 " are refused; values out of range fail with an error.
        const auto [at, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc() || at != end) return std::nullopt;
        return static_cast<double>(value);
    }
    double value = 0;
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars reads "inf" and "nan", so isfinite refuses them here.
    if (error != std::errc() || at != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Why the value does not fit the option, or nothing when it does.
std::optional<std::string> refusal(const Option& option, std::string_view value) {
    const std::string name = "--" + std::string(option.name);
    // Flag and text values are never refused.
    switch (option.kind) {
        case ValueKind::Flag:
        case ValueKind::Text:
            return std::nullopt;
        case ValueKind::Choice:
            if (isChoice(option.value, value)) return std::nullopt;
            return name + " takes " + choices(option.value) + ", not " + quoted(value);
        case ValueKind::Whole:
        case ValueKind::Decimal: {
            const auto parsed = parseNumber(value, option.kind == ValueKind::Whole);
            // aboveMin makes the minimum exclusive: with min 0, "0" is refused and "0.1" passes;
            // the maximum is always inclusive.
            const bool fits = parsed && (option.aboveMin ? *parsed > option.min : *parsed >= option.min) &&
                              *parsed <= option.max;
            if (fits) return std::nullopt;
            return name + " takes " + expected(option) + ", not " + quoted(value);
        }
    }
    return std::nullopt;
}

// The operands' counts: required and at most (-1 for no limit).
struct OperandCounts {
    int required = 0;
    int most = 0;
};

// Each word counts toward the limit until a "..." word sets it to -1, and each word not in
// brackets is required: "IN [OUT]" gives 1 and 2, "IN..." gives 1 and -1.
OperandCounts countOperands(std::string_view list) {
    OperandCounts counts;
    forEachWord(list, [&](std::string_view word) {
        if (word.ends_with("...")) counts.most = -1;
        if (counts.most >= 0) ++counts.most;
        if (!word.starts_with("[")) ++counts.required;
    });
    return counts;
}

// The name of the operand at index (0 first) in the list, for "missing NAME".
std::string_view operandName(std::string_view list, int index) {
    // An index past the list falls back to the last word.
    std::string_view name, last;
    int at = 0;
    forEachWord(list, [&](std::string_view word) {
        if (at++ == index) name = word;
        last = word;
    });
    return bareName(name.empty() ? last : name);
}

// "[--time T]" for a usage line, "--out DIR" for an option the command needs.
std::string usageOf(const Option& option, bool needed) {
    // The alias is preferred when there is one, so an option with alias o and value FILE shows as
    // "-o FILE".
    std::string text = option.alias ? std::string("-") + option.alias : "--" + std::string(option.name);
    if (option.kind != ValueKind::Flag) text += " " + std::string(option.value);
    return needed ? text : "[" + text + "]";
}

// The left column of the options' help: "  -o, --output FILE", "      --lang en|fr" (-h is always
// there, so the long forms always line up after a short one's room).
std::string optionColumn(const Option& option) {
    std::string text = "  ";
    // Four spaces stand in for "-x, ", so long names line up whether or not an option has an
    // alias.
    text += option.alias ? std::string("-") + option.alias + ", " : "    ";
    text += "--" + std::string(option.name);
    if (option.kind != ValueKind::Flag) text += " " + std::string(option.value);
    return text;
}

// The width of the help's lines: a terminal's usual 80 columns.
constexpr std::size_t kLineWidth = 80;

// Text cut at spaces into lines of at most kLineWidth (a word longer than a line stands alone), the
// first starting at column first and the others after indent spaces; a line break in the text stays.
// An item in brackets is one word.
std::string wrapped(std::string_view text, std::size_t first, std::size_t indent) {
    std::string out;
    std::size_t column = first;
    bool lineStart = true;
    // After a break the column is indent and lineStart is set, so the next word gets no leading
    // space.
    auto newLine = [&] {
        out += "\n" + std::string(indent, ' ');
        column = indent;
        lineStart = true;
    };
    while (!text.empty()) {
        // A line break in the text starts a new line and is then skipped like a space; repeated
        // spaces add nothing.
        if (text.front() == '\n') newLine();
        if (text.front() == '\n' || text.front() == ' ') {
            text.remove_prefix(1);
            continue;
        }
        // A word ends at a space outside brackets: "[--time T]" stays whole on a usage line.
        std::size_t end = 0;
        for (int depth = 0; end < text.size(); ++end) {
            const char c = text[end];
            if ((c == ' ' || c == '\n') && depth == 0) break;
            // Depth never drops below zero, so a stray ']' does not split a later bracketed item.
            depth += c == '[' ? 1 : c == ']' && depth > 0 ? -1 : 0;
        }
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(end);
        // A word moves to the next line only when the line already has a word and the space plus
        // the word would pass column 80: at column 75 a 4-letter word fits exactly, while a
        // 5-letter one moves.
        if (!lineStart && column + 1 + word.size() > kLineWidth) newLine();
        if (!lineStart) out += ' ', ++column;
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out;
}

void appendColumns(std::string& out, const std::vector<std::pair<std::string, std::string_view>>& rows) {
    // Left cells wider than 30 do not widen the column: width is the widest cell of at most 30,
    // and help starts two spaces after it.
    constexpr std::size_t kWidest = 30;
    std::size_t width = 0;
    for (const auto& [left, help] : rows)
        if (left.size() <= kWidest) width = std::max(width, left.size());
    const std::size_t indent = width + 2;
    for (const auto& [left, help] : rows) {
        out += left;
        // A row without help prints only its left cell.
        if (help.empty()) {
            out += "\n";
            continue;
        }
        // Example: left cells of 20 and 34 give width 20 and indent 22, so the 34-wide cell's help
        // goes on the next line at column 22.
        if (left.size() > width) {
            out += "\n" + std::string(indent, ' ');
        } else {
            out += std::string(indent - left.size(), ' ');
        }
        out += wrapped(help, indent, indent) + "\n";
    }
}

}  // namespace

bool Arguments::has(std::string_view option) const {
    // True for any occurrence, flags included.
    return std::any_of(given_.begin(), given_.end(), [&](const Given& g) { return g.option == option; });
}

std::optional<std::string_view> Arguments::text(std::string_view option) const {
    // Searched from the end, so the last of repeated occurrences wins: "--lang en --lang fr" gives
    // "fr".
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        if (it->option == option) return it->value;
    return std::nullopt;
}

std::vector<std::string_view> Arguments::texts(std::string_view option) const {
    std::vector<std::string_view> values;
    // Every value in argument order, and each value of a multi-value option counts as its own
    // entry.
    for (const Given& g : given_)
        if (g.option == option) values.push_back(g.value);
    return values;
}

std::optional<long long> Arguments::whole(std::string_view option) const {
    const auto value = text(option);
    if (!value) return std::nullopt;
    long long number = 0;
    // The parse result is not checked; interpret has already refused values that are not whole
    // numbers for Whole options, and text that does not start with digits leaves number at 0.
    std::from_chars(value->data(), value->data() + value->size(), number);
    return number;
}

std::optional<double> Arguments::decimal(std::string_view option) const {
    const auto value = text(option);
    if (!value) return std::nullopt;
    // Goes through parseNumber, so text that is not a number gives nullopt.
    return parseNumber(*value, false);
}

Outcome CommandLine::interpret(int argc, const char* const* argv) const {
    Outcome outcome;
    // Every usage error ends with status 2 and the message from usageMessage.
    auto usage = [&](const std::string& message) {
        outcome.status = 2;
        outcome.error = usageMessage(name, message);
        return outcome;
    };
    auto find = [&](std::string_view word, bool alias) -> const Option* {
        // Built-ins come first, and an alias matches only a one-letter word.
        for (const Option* builtIn : {&kHelp, &kVersion})
            if (alias ? word.size() == 1 && builtIn->alias == word[0] : builtIn->name == word) return builtIn;
        for (const Option& option : options)
            if (alias ? word.size() == 1 && option.alias == word[0] : option.name == word) return &option;
        return nullptr;
    };

    Arguments arguments;
    const Command* command = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // After "--", every argument is an operand even if it looks like an option.
        if (optionsEnded || !isOption(argument)) {
            if (commands.empty() || command) {
                arguments.operands_.push_back(argument);
                // With passesRest, the first operand stops parsing: restStart_ is that operand's
                // argv index, and the arguments after it are left unread, options included.
                if (passesRest && arguments.operands_.size() == 1) {
                    arguments.restStart_ = i;
                    break;
                }
                continue;
            }
            // The command whose words come here, the longest one ("controls png" before "png").
            std::size_t words = 0;
            // Each candidate's words are compared with the following arguments, and the most words
            // matched wins: for "controls png x", "controls png" matches two words while "png"
            // matches none.
            for (const Command& candidate : commands) {
                std::size_t count = 0;
                bool matches = true;
                forEachWord(candidate.name, [&](std::string_view word) {
                    const int at = i + static_cast<int>(count++);
                    matches = matches && at < argc && argv[at] == word;
                });
                // A tie keeps the earlier command, since only a larger count replaces it.
                if (matches && count > words) command = &candidate, words = count;
            }
            if (!command) return usage("unknown command " + quoted(argument));
            arguments.command_ = command->name;
            // Skips the command's other words; the loop's ++i then moves past the last one.
            i += static_cast<int>(words) - 1;
            continue;
        }
        // Only the first "--" ends options; once optionsEnded is set, a later "--" becomes an
        // operand.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // --name, --name=value, -x, -xVALUE.
        const bool longForm = argument[1] == '-';
        const std::string_view body = argument.substr(longForm ? 2 : 1);
        const auto equals = longForm ? body.find('=') : std::string_view::npos;
        // A short form is one letter, so "-xyz" is -x with "yz" attached.
        const std::string_view word = longForm ? body.substr(0, equals) : body.substr(0, 1);
        const Option* option = find(word, !longForm);
        if (!option)
            return usage("unknown option " +
                         quoted(longForm ? argument.substr(0, 2 + word.size()) : argument.substr(0, 2)));
        std::optional<std::string_view> attached;
        // "--out=" attaches an empty value, which counts as given; "-oDIR" attaches "DIR" through
        // the next line.
        if (equals != std::string_view::npos) attached = body.substr(equals + 1);
        if (!longForm && body.size() > 1) attached = body.substr(1);
        // Help and version answer at once, so later arguments go unchecked, while errors in
        // earlier arguments have already returned.
        if (option == &kHelp) {
            outcome.output = help();
            return outcome;
        }
        if (option == &kVersion) {
            outcome.output = version() + "\n";
            return outcome;
        }
        const std::string spelled = "--" + std::string(option->name);
        if (option->kind == ValueKind::Flag) {
            // A flag with an attached value is refused, so short flags cannot be grouped: "-vq" is
            // -v with the value "q".
            if (attached) return usage("option " + quoted(spelled) + " takes no value");
            arguments.given_.push_back({option->name, {}});
            continue;
        }
        // An option with several values uses the attached one first and then the following
        // arguments, checking and recording each one; running out of arguments is a usage error.
        for (int n = 0; n < option->values; ++n) {
            std::string_view value;
            if (n == 0 && attached) {
                value = *attached;
            } else if (i + 1 < argc) {
                // The next argument is taken as a value even when it starts with a dash.
                value = argv[++i];
            } else {
                return usage("option " + quoted(spelled) + " needs a value (" + std::string(option->value) +
                             ")");
            }
            if (auto why = refusal(*option, value)) return usage(*why);
            arguments.given_.push_back({option->name, value});
        }
    }

    // A program with commands needs one even when options or operands were given.
    if (!commands.empty() && !command) {
        std::string names;
        for (const Command& c : commands) {
            if (c.name.find(' ') != std::string_view::npos) continue;  // named by its first word already
            names += (names.empty() ? "" : ", ") + std::string(c.name);
        }
        return usage("missing command (" + names + ")");
    }
    if (command) {
        // Every given option must be in the command's own list; help and version never reach here.
        for (const auto& given : arguments.given_)
            if (!containsOption(command->options, given.option))
                return usage("option '--" + std::string(given.option) + "' does not go with " +
                             quoted(command->name));
        std::string needed;
        // The first required option in the command's list that was not given is the one reported.
        forEachWord(command->options, [&](std::string_view word) {
            if (needed.empty() && word.ends_with('!') && !arguments.has(optionName(word)))
                needed = "--" + std::string(optionName(word));
        });
        if (!needed.empty()) return usage(quoted(command->name) + " needs " + needed);
    }
    // A command's operand list replaces the program's.
    const std::string_view operandList = command ? command->operands : operands;
    const OperandCounts counts = countOperands(operandList);
    const int given = static_cast<int>(arguments.operands_.size());
    // given is also the index of the first missing operand, so with "IN OUT" and one operand the
    // message is "missing OUT".
    if (given < counts.required) return usage("missing " + std::string(operandName(operandList, given)));
    // The message quotes the first operand past the limit: with "IN [OUT]" and three operands, the
    // third one.
    if (counts.most >= 0 && given > counts.most)
        return usage("unexpected argument " +
                     quoted(arguments.operands_[static_cast<std::size_t>(counts.most)]));
    outcome.arguments = std::move(arguments);
    return outcome;
}

CommandLine::Arguments CommandLine::parse(int argc, char** argv) const {
    // Streams and log name are set before interpreting, so every message below carries the
    // program's name.
    guardStandardStreams(name);
    platform::setLogProgramName(name);
    Outcome outcome = interpret(argc, argv);
    // On success the arguments go back; otherwise help or version text goes to stdout, the error
    // to stderr, and the process exits with the outcome's status.
    if (outcome.arguments) return std::move(*outcome.arguments);
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    std::fwrite(outcome.error.data(), 1, outcome.error.size(), stderr);
    // The check of standard output runs on the way out (StandardStreams.h).
    std::exit(outcome.status);
}

int CommandLine::usageError(std::string_view message) const {
    // Same format as interpret's usage errors, and it returns 2, their status.
    const std::string line = usageMessage(name, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 2;
}

std::string CommandLine::version() const {
    // Adjacent string literals: the macros join with the program name at compile time.
    return std::string(name) + " (" QV_BUNDLE_DISPLAY_NAME ") " QV_BUNDLE_SHORT_VERSION;
}

std::string CommandLine::help() const {
    const std::string program(name);
    std::string out;
    bool first = true;
    // A long usage line goes on under its first operand or option.
    auto usageLine = [&](std::string_view rest) {
        // The first usage line starts "Usage:" and each later one "   or:" of the same width;
        // wrapped continues a long line under the first word after the program name.
        const std::string start = (first ? "Usage: " : "   or: ") + program;
        out += start + (rest.empty() ? "" : " " + wrapped(rest, start.size() + 1, start.size() + 1)) + "\n";
        first = false;
    };
    if (!usage.empty()) {
        // A usage text replaces the generated lines, one usage line per line of it.
        for (std::string_view lines = usage; !lines.empty();) {
            const auto end = std::min(lines.find('\n'), lines.size());
            usageLine(lines.substr(0, end));
            lines.remove_prefix(std::min(end + 1, lines.size()));
        }
    } else if (commands.empty()) {
        // Without commands: "[OPTION]..." only when there are options, then the operands.
        std::string line = options.empty() ? "" : "[OPTION]...";
        if (!operands.empty()) line += (line.empty() ? "" : " ") + std::string(operands);
        usageLine(line);
    } else {
        for (const Command& c : commands) {
            std::string line(c.name);
            if (!c.operands.empty()) line += " " + std::string(c.operands);
            // A command's options follow the order of its own list and are bracketed unless marked
            // '!'; words naming no program option, such as help, are dropped.
            forEachWord(c.options, [&](std::string_view word) {
                for (const Option& option : options)
                    if (option.name == optionName(word)) line += " " + usageOf(option, word.ends_with('!'));
            });
            usageLine(line);
        }
    }
    if (!description.empty()) out += std::string(description) + "\n";

    if (!commands.empty()) {
        out += "\nCommands:\n";
        std::vector<std::pair<std::string, std::string_view>> rows;
        for (const Command& c : commands) rows.emplace_back("  " + std::string(c.name), c.help);
        appendColumns(out, rows);
    }
    out += "\nOptions:\n";
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (const Option& option : options) rows.emplace_back(optionColumn(option), option.help);
    // Help, version and "--" always close the options table, after the program's own options.
    rows.emplace_back(optionColumn(kHelp), kHelp.help);
    rows.emplace_back(optionColumn(kVersion), kVersion.help);
    rows.emplace_back("      --", "end of options: the arguments after it are not options");
    appendColumns(out, rows);
    // An epilogue without a final line break gets one.
    if (!epilogue.empty()) out += "\n" + std::string(epilogue) + (epilogue.ends_with('\n') ? "" : "\n");
    return out;
}

}  // namespace programs
