// The command line of a program: the program declares its options, operands and sub-commands in a
// table, and the helper reads argv by the usual conventions and answers what is standard for it —
// --help (on standard output, exit 0), --version, "--" ending the options, --opt=value and --opt value,
// strict numbers, and usage errors that name the option and the value (one line, then where the help
// is, exit 2). Program.h sets up the rest of a program's process once its command line is read.
//
//   An argument is an option when it starts with "-" and a letter or a second "-"; "-" alone and
//   "-40 C in F" (a dash, then a digit or a dot) are operands, as is every argument after "--".
//
// It is light: C streams only, no locale, tables of literals (a program started once per query pays
// for every instruction here).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace programs {

// What an option's value is.
enum class ValueKind : unsigned char { Flag, Text, Whole, Decimal, Choice };

struct Option {
    std::string_view name{};  // the long form without its dashes: "lang" for --lang
    ValueKind kind = ValueKind::Flag;
    // The value's name in the help ("SECONDS", "START SPAN" for two); for a choice, the choices
    // themselves ("en|fr").
    std::string_view value{};
    std::string_view help{};  // lines after the first start with '\n'
    double min = 0;           // Whole and Decimal: the range, min excluded when aboveMin
    double max = 0;
    bool aboveMin = false;
    char alias = 0;  // the one-letter form ('o' for -o), 0 for none
    int values = 1;  // values taken by one use (--silence START SPAN takes 2)

    constexpr Option withAlias(char letter) const {
        Option option = *this;
        option.alias = letter;
        return option;
    }
    constexpr Option taking(int count) const {
        Option option = *this;
        option.values = count;
        return option;
    }
};

constexpr Option flag(std::string_view name, std::string_view help) {
    return {.name = name, .kind = ValueKind::Flag, .help = help};
}
constexpr Option text(std::string_view name, std::string_view value, std::string_view help) {
    return {.name = name, .kind = ValueKind::Text, .value = value, .help = help};
}
constexpr Option whole(std::string_view name, std::string_view value, double min, double max,
                       std::string_view help) {
    return {.name = name, .kind = ValueKind::Whole, .value = value, .help = help, .min = min, .max = max};
}
constexpr Option decimal(std::string_view name, std::string_view value, double min, double max,
                         std::string_view help) {
    return {.name = name, .kind = ValueKind::Decimal, .value = value, .help = help, .min = min, .max = max};
}
// A decimal above min (min itself refused), up to max.
constexpr Option decimalAbove(std::string_view name, std::string_view value, double min, double max,
                              std::string_view help) {
    Option option = decimal(name, value, min, max, help);
    option.aboveMin = true;
    return option;
}
constexpr Option choice(std::string_view name, std::string_view choices, std::string_view help) {
    return {.name = name, .kind = ValueKind::Choice, .value = choices, .help = help};
}

// A sub-command ("uidemo png OUT"): its words, its operands, the options it takes (names from the
// program's table, separated by spaces; "out!" for one it needs) and its help.
struct Command {
    std::string_view name{};      // one word or more: "png", "controls png"
    std::string_view operands{};  // as for the program below
    std::string_view options{};   // "time turns dump", "out! golden window"
    std::string_view help{};
};

// What the command line of a program is. operands lists the names of its operands in order,
// separated by spaces: "[NAME]" is optional, a last "NAME..." or "[NAME]..." repeats.
struct CommandLine {
    std::string_view name{};
    std::string_view description{};  // a few lines under the usage
    std::span<const Option> options{};
    std::string_view operands{};
    std::span<const Command> commands{};  // empty for a program without sub-commands
    std::string_view usage{};             // usage lines in place of the ones made from the tables
    std::string_view epilogue{};          // examples, exit status; printed last
    // After the first operand every argument is handed on untouched (enginetool's tool and its own
    // options): see Arguments::restStart.
    bool passesRest = false;

    class Arguments;
    struct Outcome;

    // Reads argv. --help, --version and usage errors end the process here, with what they print
    // written (standard output checked). Before that, the standard streams are made safe and the
    // program's name is given to the log (see Program.h).
    Arguments parse(int argc, char** argv) const;

    // What parse would do, without printing or ending anything.
    Outcome interpret(int argc, const char* const* argv) const;

    // Prints "NAME: message" and where the help is on standard error; answers 2, the status of a
    // usage error, for `return commandLine.usageError(...)`.
    int usageError(std::string_view message) const;

    std::string help() const;
    std::string version() const;  // "NAME (QAX Converter) 1.0"
};

class CommandLine::Arguments {
public:
    std::string_view command() const { return command_; }
    bool has(std::string_view option) const;
    // The value of the option's last use.
    std::optional<std::string_view> text(std::string_view option) const;
    // Every value given to the option, in order.
    std::vector<std::string_view> texts(std::string_view option) const;
    // Values already checked against the option's kind and range.
    std::optional<long long> whole(std::string_view option) const;
    std::optional<double> decimal(std::string_view option) const;
    const std::vector<std::string_view>& operands() const { return operands_; }
    // Where, in argv, the arguments a command passes on start (enginetool's tool and its own
    // arguments); 0 when it passes none on.
    int restStart() const { return restStart_; }

private:
    friend struct CommandLine;
    struct Given {
        std::string_view option;
        std::string_view value;
    };
    std::string_view command_;
    std::vector<Given> given_;
    std::vector<std::string_view> operands_;
    int restStart_ = 0;
};

struct CommandLine::Outcome {
    std::optional<Arguments> arguments;  // the command line was read and the program goes on
    int status = 0;                      // otherwise the process ends with this status
    std::string output;                  // what it prints on standard output (help, version)
    std::string error;                   // and on standard error (a usage error)
};

}  // namespace programs
