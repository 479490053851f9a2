// The command line every program reads through its table (startup/CommandLine.h): options in their
// forms, operands that start with a dash, strict numbers, usage errors that name what was wrong, and
// sub-commands.
#include "startup/CommandLine.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using programs::CommandLine;

constexpr programs::Option kOptions[] = {
    programs::flag("debug", "say more"),
    programs::text("out", "FILE", "where it goes\nsecond line").withAlias('o'),
    programs::whole("turns", "N", 0, 3, "quarter turns"),
    programs::decimal("time", "T", 0, 3600, "seconds"),
    programs::decimalAbove("pitch", "P", 0, std::numeric_limits<double>::infinity(), "pitch"),
    programs::choice("lang", "en|fr", "language"),
    programs::whole("silence", "START SPAN", 0, 600, "two numbers").taking(2),
};

// kTool needs at least one operand, so an empty command line, or one holding only flags, ends in
// "missing FILE".
constexpr CommandLine kTool{.name = "tool", .options = kOptions, .operands = "FILE [MORE]..."};

// Puts the program name first, as argv[0] is in a real main, so each test lists only the arguments
// after it; the vector keeps every pointer alive for the call.
CommandLine::Outcome run(const CommandLine& commandLine, const std::vector<const char*>& arguments) {
    std::vector<const char*> argv{"tool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return commandLine.interpret(static_cast<int>(argv.size()), argv.data());
}

// Builds the exact standard-error text of a usage error. For example, usageError("missing OUT",
// "two") gives "two: missing OUT\nTry 'two --help' for more information.\n".
std::string usageError(const std::string& message, const char* name = "tool") {
    return std::string(name) + ": " + message + "\nTry '" + name + " --help' for more information.\n";
}

TEST(CommandLine, ReadsOptionsInTheirFormsAndTellsOperandsFromOptions) {
    struct Case {
        std::vector<const char*> arguments;
        std::vector<std::string_view> operands;
        const char* option;  // checked when given
        const char* value;   // its last value
    };
    // "-ox" glues the value to the alias, and "--out -" takes a lone dash as a value. A repeated
    // --time keeps its last value. In the "--silence 2 1 a" case, taking(2) consumes both "2" and
    // "1", so text gives "1" and "a" stays an operand.
    const Case cases[] = {
        {{"a", "b"}, {"a", "b"}, nullptr, nullptr},
        {{"--time=1.5", "a"}, {"a"}, "time", "1.5"},
        {{"a", "--time", "1.5"}, {"a"}, "time", "1.5"},
        {{"-o", "x", "a"}, {"a"}, "out", "x"},
        {{"-ox", "a"}, {"a"}, "out", "x"},
        {{"--out", "-", "a"}, {"a"}, "out", "-"},
        {{"--time", "1", "--time", "2", "a"}, {"a"}, "time", "2"},
        // After "--" nothing is an option.
        {{"--", "--debug", "-o"}, {"--debug", "-o"}, nullptr, nullptr},
        // A dash alone, a dash before a digit or a dot: operands.
        {{"-", "-40 C in F", "-.5"}, {"-", "-40 C in F", "-.5"}, nullptr, nullptr},
        // A value is the next argument, whatever it looks like.
        {{"--out", "--debug", "a"}, {"a"}, "out", "--debug"},
        {{"--lang", "fr", "a"}, {"a"}, "lang", "fr"},
        {{"--pitch", "0.01", "a"}, {"a"}, "pitch", "0.01"},
        {{"--silence", "2", "1", "a"}, {"a"}, "silence", "1"},
    };
    for (const Case& c : cases) {
        // The first argument labels any failure from this case.
        SCOPED_TRACE(c.arguments.front());
        const auto outcome = run(kTool, c.arguments);
        // ASSERT stops the test on a failed parse, because the lines below dereference
        // outcome.arguments. The streamed error shows why it failed.
        ASSERT_TRUE(outcome.arguments) << outcome.error;
        EXPECT_EQ(outcome.arguments->operands(), c.operands);
        if (c.option) {
            EXPECT_EQ(outcome.arguments->text(c.option), std::string_view(c.value));
        }
        // Every "--debug" here is an operand after "--" or the value of --out, never the flag
        // itself, so has must stay false.
        EXPECT_FALSE(outcome.arguments->has("debug"));
    }
    const auto twice = run(kTool, {"--silence", "2", "1", "a"});
    // texts returns every value of an option in order, here both values of the two-value option.
    EXPECT_EQ(twice.arguments->texts("silence"), (std::vector<std::string_view>{"2", "1"}));
    const auto numbers = run(kTool, {"--turns", "3", "--time", "0.25", "--debug", "a"});
    EXPECT_EQ(numbers.arguments->whole("turns"), 3);
    EXPECT_EQ(numbers.arguments->decimal("time"), 0.25);
    EXPECT_TRUE(numbers.arguments->has("debug"));
    // --lang was never given in this run, so whole yields nullopt.
    EXPECT_EQ(numbers.arguments->whole("lang"), std::nullopt);
}

TEST(CommandLine, UsageErrorsNameTheOptionAndTheValue) {
    struct Case {
        std::vector<const char*> arguments;
        const char* message;
    };
    // "--bogus=1" is named without its value. A leading space, "nan" and "inf" are all refused, so
    // numbers are read strictly. "-1" is taken as the value of --turns and only then fails its
    // range. "--silence 2" lacks its second value, so the message names both value names.
    const Case cases[] = {
        {{"--bogus", "a"}, "unknown option '--bogus'"},
        {{"--bogus=1", "a"}, "unknown option '--bogus'"},
        {{"-x", "a"}, "unknown option '-x'"},
        {{"--turns", "1.5", "a"}, "--turns takes a whole number from 0 to 3, not '1.5'"},
        {{"--turns", "4", "a"}, "--turns takes a whole number from 0 to 3, not '4'"},
        {{"--turns", "-1", "a"}, "--turns takes a whole number from 0 to 3, not '-1'"},
        {{"--turns", "", "a"}, "--turns takes a whole number from 0 to 3, not ''"},
        {{"--time", "abc", "a"}, "--time takes a number from 0 to 3600, not 'abc'"},
        {{"--time", "1s", "a"}, "--time takes a number from 0 to 3600, not '1s'"},
        {{"--time", " 1", "a"}, "--time takes a number from 0 to 3600, not ' 1'"},
        {{"--time", "nan", "a"}, "--time takes a number from 0 to 3600, not 'nan'"},
        {{"--time", "inf", "a"}, "--time takes a number from 0 to 3600, not 'inf'"},
        {{"--pitch", "0", "a"}, "--pitch takes a number above 0, not '0'"},
        {{"--lang", "de", "a"}, "--lang takes en or fr, not 'de'"},
        {{"a", "--time"}, "option '--time' needs a value (T)"},
        {{"a", "--silence", "2"}, "option '--silence' needs a value (START SPAN)"},
        {{"--debug=yes", "a"}, "option '--debug' takes no value"},
        {{}, "missing FILE"},
        {{"--debug"}, "missing FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Every usage error leaves no arguments, status 2 and empty standard output, with the
        // whole message on standard error.
        const auto outcome = run(kTool, c.arguments);
        EXPECT_FALSE(outcome.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.error, usageError(c.message));
    }
    // kTwo has no options and two operands. One too few names the first absent operand, and one
    // too many is reported as unexpected.
    constexpr CommandLine kTwo{.name = "two", .operands = "IN OUT"};
    EXPECT_EQ(run(kTwo, {"a"}).error, usageError("missing OUT", "two"));
    EXPECT_EQ(run(kTwo, {"a", "b", "c"}).error, usageError("unexpected argument 'c'", "two"));
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    // --help stops the parse with status 0 even after a valid option, so the later "--bogus" never
    // raises an error.
    const auto help = run(kTool, {"--time", "1", "--help", "--bogus"});
    EXPECT_FALSE(help.arguments);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.error, "");
    // rfind from position 0 returns 0 only when the output begins with the text, so this is a
    // starts-with test.
    EXPECT_EQ(help.output.rfind("Usage: tool [OPTION]... FILE [MORE]...\n", 0), 0u) << help.output;
    // A short alias shows as "-o, ", and long-only options line up in the same column with their
    // value names after them. The help also lists entries for --help, --version and "--".
    for (const char* line :
         {"\n  -o, --out FILE", "\n      --time T", "\n      --lang en|fr", "\n      --silence START SPAN",
          "\n  -h, --help", "\n      --version", "\n      --  "})
        EXPECT_NE(help.output.find(line), std::string::npos) << line << "\n" << help.output;
    // A help's second line stays under its first.
    const auto first = help.output.find("where it goes\n");
    ASSERT_NE(first, std::string::npos);
    // column is the offset of "where it goes" within its line. If the previous newline is at 100
    // and the text starts at 130, column is 29.
    const auto column = first - help.output.rfind('\n', first) - 1;
    // Adding 14 skips "where it goes\n", so the next column + 11 characters must be column spaces
    // followed by "second line", which is 11 characters long.
    EXPECT_EQ(help.output.substr(first + 14, column + 11), std::string(column, ' ') + "second line");
    // -h is the short form of --help and gives the same text.
    EXPECT_EQ(run(kTool, {"-h"}).output, help.output);

    // A long help is cut at spaces to fit 80 columns, under its first line; a long usage line goes on
    // under its first word, an item in brackets kept whole.
    static constexpr programs::Option kWordy[] = {
        programs::text("wordy", "WORDS",
                       "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                       "fifteen sixteen seventeen eighteen nineteen twenty"),
        programs::text("long-named-option", "A-LONG-VALUE-NAME", "short"),
    };
    // .usage replaces the generated synopsis, and its length forces the usage line to wrap.
    constexpr CommandLine kWordyTool{
        .name = "wordy",
        .options = kWordy,
        .usage = "[--wordy WORDS] [--long-named-option A-LONG-VALUE-NAME] [--wordy WORDS] FILE"};
    const std::string wordy = kWordyTool.help();
    // end is the index of the next newline, so end - at is each line's length without its newline.
    for (std::size_t at = 0, end; at < wordy.size(); at = end + 1) {
        end = wordy.find('\n', at);
        EXPECT_LE(end - at, 80u) << wordy.substr(at, end - at);
    }
    // The wrap comes before the third bracketed item, which stays whole. The continuation is
    // indented 13 spaces, the width of "Usage: wordy ".
    EXPECT_EQ(wordy.rfind("Usage: wordy [--wordy WORDS] [--long-named-option A-LONG-VALUE-NAME]\n"
                          "             [--wordy WORDS] FILE\n",
                          0),
              0u)
        << wordy;
    // Here the description column is 21, and the long help breaks between "eighteen" and
    // "nineteen" to stay within 80 columns.
    EXPECT_NE(wordy.find(" eighteen\n" + std::string(21, ' ') + "nineteen twenty\n"), std::string::npos)
        << wordy;

    const auto version = run(kTool, {"--version"});
    EXPECT_EQ(version.status, 0);
    // --version prints the program name, a fixed package label in parentheses and the version,
    // with status 0.
    EXPECT_EQ(version.output, "tool (QAX Converter) 1.0\n");
    // After "--" they are operands.
    EXPECT_EQ(run(kTool, {"--", "--help"}).arguments->operands().front(), "--help");
}

TEST(CommandLine, SubCommandsTakeTheirOwnOperandsAndOptions) {
    // options lists the option names each command accepts, separated by spaces. The "!" in "out!"
    // makes --out required for scenario, as the last case shows. A command name may be two words.
    static constexpr programs::Command kCommands[] = {
        {.name = "png", .operands = "OUT", .options = "time turns"},
        {.name = "controls png", .operands = "OUT", .options = "time"},
        {.name = "window"},
        {.name = "scenario", .operands = "FILE", .options = "out! time"},
    };
    constexpr CommandLine kDemo{.name = "demo", .options = kOptions, .commands = kCommands};
    // The two-word command is matched whole, and its option may follow its operand.
    const auto controls = run(kDemo, {"controls", "png", "x.png", "--time", "2"});
    ASSERT_TRUE(controls.arguments) << controls.error;
    EXPECT_EQ(controls.arguments->command(), "controls png");
    EXPECT_EQ(controls.arguments->operands(), std::vector<std::string_view>{"x.png"});
    // An option of the shared table can come before the command.
    const auto png = run(kDemo, {"--turns", "1", "png", "x.png"});
    ASSERT_TRUE(png.arguments) << png.error;
    EXPECT_EQ(png.arguments->command(), "png");

    struct Case {
        std::vector<const char*> arguments;
        const char* message;
    };
    // The list in "missing command" names png, window and scenario only. "controls" alone is
    // unknown because only the two-word name exists.
    const Case cases[] = {
        {{}, "missing command (png, window, scenario)"},
        {{"paint"}, "unknown command 'paint'"},
        {{"controls"}, "unknown command 'controls'"},
        {{"png"}, "missing OUT"},
        {{"window", "--time", "1"}, "option '--time' does not go with 'window'"},
        {{"controls", "png", "x", "--turns", "1"}, "option '--turns' does not go with 'controls png'"},
        {{"window", "x"}, "unexpected argument 'x'"},
        {{"scenario", "x", "--time", "1"}, "'scenario' needs --out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(kDemo, c.arguments).error, usageError(c.message, "demo"));
    }
    const std::string help = kDemo.help();
    // Each command gets its own usage line, with "or:" after the first. The required --out is
    // shown unbracketed through its alias, as "-o FILE", while optional options are bracketed.
    EXPECT_EQ(help.rfind("Usage: demo png OUT [--time T] [--turns N]\n"
                         "   or: demo controls png OUT [--time T]\n"
                         "   or: demo window\n"
                         "   or: demo scenario FILE -o FILE [--time T]\n",
                         0),
              0u)
        << help;
}

// enginetool hands everything after the tool's name to the tool, its --help included.
TEST(CommandLine, ACommandLineThatPassesTheRestOnReadsNothingAfterItsFirstOperand) {
    // With passesRest, reading stops at the first operand.
    constexpr CommandLine kHands{.name = "hands", .operands = "TOOL [ARGUMENT]...", .passesRest = true};
    const auto tool = run(kHands, {"Tool", "--help", "-x"});
    ASSERT_TRUE(tool.arguments);
    // restStart is the argv index of the first operand: "Tool" is at 1 after "hands". So the
    // "--help" that follows is passed on rather than printing help.
    EXPECT_EQ(tool.arguments->restStart(), 1);
    const auto ended = run(kHands, {"--", "{", "Tool", "}"});
    ASSERT_TRUE(ended.arguments);
    // "--" is consumed first, so the first operand "{" sits at argv index 2.
    EXPECT_EQ(ended.arguments->restStart(), 2);
    // Options before the first operand are still checked, so an unknown one is a usage error with
    // status 2.
    EXPECT_EQ(run(kHands, {"--bogus", "Tool"}).status, 2);
    EXPECT_EQ(run(kHands, {}).error, usageError("missing TOOL", "hands"));
}

}  // namespace
