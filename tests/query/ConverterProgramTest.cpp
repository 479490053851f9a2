// The converter program as a person runs it: its printed lines and exit status.
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace {

struct Run {
    std::string output;
    int status = -1;
};

// Runs the converter with `arguments` (already quoted for the shell) in an environment with no locale,
// plus the `environment` assignments given.
Run converter(const std::string& arguments, const std::string& environment = "") {
    const char* build = std::getenv("QV_BUILD_DIR");
    const auto program = std::filesystem::path(build ? build : "") / "src/programs/converter";
    testsupport::TempHome home;
    const auto output = home.path() / "out.txt";
    const std::string command = "env -u LC_ALL -u LC_NUMERIC LANG=C.UTF-8 " + environment + " '" +
                                program.string() + "' " + arguments + " > '" + output.string() +
                                "' 2>/dev/null";
    Run run;
    const int status = std::system(command.c_str());
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

// The converter with its standard input and output on pipes, in an environment with no locale: the test
// writes a line, then reads the answer, as a person typing into it would.
class Conversation {
public:
    explicit Conversation(const std::vector<std::string>& arguments) {
        const char* build = std::getenv("QV_BUILD_DIR");
        const std::string program =
            (std::filesystem::path(build ? build : "") / "src/programs/converter").string();
        std::vector<std::string> texts{program};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables{"LANG=C.UTF-8"};
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view entry(*variable);
            if (!entry.starts_with("LANG=") && !entry.starts_with("LC_ALL=") &&
                !entry.starts_with("LC_NUMERIC="))
                variables.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);

        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&child_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            child_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        toChild_ = input[1];
        fromChild_ = output[0];
    }
    ~Conversation() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }

    bool started() const { return child_ > 0; }
    void say(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(toChild_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line the converter wrote; blocks until it comes (empty at the end of its output).
    std::string hear() {
        std::string line;
        char c;
        while (read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Ends the input and answers the exit status.
    int finish() {
        close(toChild_);
        toChild_ = -1;
        int status = 0;
        if (waitpid(child_, &status, 0) != child_) return -1;
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t child_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

class ConverterProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("QV_BUILD_DIR");
        if (!build || !std::filesystem::exists(std::filesystem::path(build) / "src/programs/converter"))
            GTEST_SKIP() << "converter not built";
    }
};

}  // namespace

TEST_F(ConverterProgram, PrintsOneLinePerQueryInTheChosenLanguage) {
    struct Row {
        std::string arguments, output;
        int status;
    };
    for (const Row& row : {
             Row{"'3 ft 4 in in cm' '=2+3'", "3 ft 4 in = 101.6 cm\n= 5\n", 0},
             Row{"'3 ft 4 in in cm' 'abc'", "3 ft 4 in = 101.6 cm\nnot understood: abc\n", 1},
             // No locale in the environment: French answers group digits the French way.
             Row{"--lang fr '3,5 km en m'", "3 km 500 m = 3\u202F500 m\n", 0},
             Row{"--lang en '3.5 km in m'", "3 km 500 m = 3,500 m\n", 0},
             // As in the application's editor, blanks around a slash go before the analysis.
             Row{"'10 km / h in mph'", "10 km/h = 6.21 mph\n", 0},
             // A number no decimal holds is an error, not a clamped answer, in a conversion as in a
             // calculation: never "∞" or 0.
             Row{"'" + std::string(164, '1') + " m in mm' '=10^400'",
                 "This number is too large to convert.\nThis result is too large to show.\n", 1},
             Row{"'= 10^300' '= -10^300' '= 10^-300'",
                 "This result is too large to show.\nThis result is too large to show.\n"
                 "This result is too small to show.\n",
                 1},
             Row{"--lang fr '= 10^300' '= 10^-300'",
                 "Ce résultat est trop grand pour être affiché.\nCe résultat est trop petit pour être "
                 "affiché.\n",
                 1},
             // A calculation whose value is no number is refused in its one line, never shown as NaN
             // or an infinity.
             Row{"'= 2 +'", "not understood: = 2 +\n", 1},
             Row{"'= 1/0' '3 e' '= sqrt(-1)'",
                 "not understood: = 1/0\nnot understood: 3 e\nnot understood: = sqrt(-1)\n", 1},
         }) {
        const auto run = converter(row.arguments);
        EXPECT_EQ(run.output, row.output) << row.arguments;
        EXPECT_EQ(run.status, row.status) << row.arguments;
    }
}

TEST_F(ConverterProgram, AnswersCurrenciesFromTheShippedRateFile) {
    // No downloaded rates in a fresh home: the bundle's file answers, derived currencies both ways.
    const auto run = converter("'10 USD in EUR' '100 FRF in EUR' '10 EUR in DEM' '10 dollars in euros'");
    EXPECT_EQ(run.output, "10 USD = 9.63 EUR\n100 FRF = 15.24 EUR\n10 EUR = 19.56 DEM\n10 USD = 9.63 EUR\n");
    EXPECT_EQ(run.status, 0);
    // No lawful conversion exists for these: the missing-rate error, and no result.
    const auto none = converter("'10 VEF in USD' '5 EUR in ZWD'");
    const std::string missingRate = "Unknown unit or currency, or no exchange rate for it.\n";
    EXPECT_EQ(none.output, missingRate + missingRate);
    EXPECT_EQ(none.status, 1);
}

TEST_F(ConverterProgram, OptionsAsCommandLineToolsHaveThem) {
    const auto help = converter("--help '10 km in miles'");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: converter [OPTION]... [QUERY]...\n", 0), 0u) << help.output;
    for (const char* part :
         {"--lang en|fr", "--debug", "--version", "Examples:", "Exit status:", "\"= 1/0\""})
        EXPECT_NE(help.output.find(part), std::string::npos) << part;
    EXPECT_EQ(help.output.find("6.21 mi"), std::string::npos);  // nothing is converted

    const auto version = converter("--version");
    EXPECT_EQ(version.output, "converter (QAX Converter) 1.0\n");
    EXPECT_EQ(version.status, 0);

    // A usage error converts nothing: the message goes to the error stream.
    for (const char* arguments : {"--verbose '10 km in miles'", "-x", "--lang de '1 m'", "'1 m' --lang"}) {
        const auto run = converter(arguments);
        EXPECT_EQ(run.output, "") << arguments;
        EXPECT_EQ(run.status, 2) << arguments;
    }

    // A negative amount is a query, not an option; after "--" everything is.
    EXPECT_EQ(converter("'-40 C in F' -- --debug").output, "-40 °C = -40 °F\nnot understood: --debug\n");
    EXPECT_EQ(converter("--lang=fr '3 km en m'").output, "3 km = 3\u202F000 m\n");
}

TEST_F(ConverterProgram, AReadingOfPartOfAQueryIsNotAnAnswer) {
    const auto run = converter("--debug '10 km in miles per fortnight'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.rfind("not understood: 10 km in miles per fortnight\n  markup: (none)\n"
                               "  matched only: \"10 km in miles\" as <note><conversion>",
                               0),
              0u)
        << run.output;
}

// Queries no one types, as an outside tester sends them: a long run of blanks (once quadratic in the
// slash tidying, outside the time-out) and thousands of digits (seconds and hundreds of megabytes in
// the engine). Each is answered at once, one line each, and the program goes on. Queries longer than a
// query may be, counted as typed, are refused as not understood and shown up to that length, on lines of
// standard input and on the command line alike; below the limit, amounts of hundreds of digits are the
// numbers too large that they are.
TEST_F(ConverterProgram, AnswersHugeQueriesAtOnce) {
    const auto damaged = testsupport::fixturesDir() / "damaged";
    for (const char* file : {"query-40k-blanks.txt", "query-5000-digits.txt"}) {
        std::ifstream in(damaged / file);
        std::string refused, arguments;
        for (std::string line; std::getline(in, line);) {
            refused += "not understood: " + line.substr(0, 2000) + "\u2026\n";
            arguments += " '" + line + "'";
        }
        const auto run = converter("--lang en < '" + (damaged / file).string() + "'");
        EXPECT_EQ(run.output, refused) << file;
        EXPECT_EQ(run.status, 1) << file;
        const auto given = converter("--lang en --" + arguments);
        EXPECT_EQ(given.output, refused) << file;
        EXPECT_EQ(given.status, 1) << file;
    }
    const std::string digits(1990, '9');
    const auto below = converter("--lang en '" + digits + " m' '=" + digits + "0'");
    EXPECT_EQ(below.output, "This number is too large to convert.\nThis result is too large to show.\n");
    EXPECT_EQ(below.status, 1);
    // Blanks around a slash still go, however many (below the length limit).
    const std::string blanks(900, ' ');
    const auto run = converter("'10 km" + blanks + "/" + blanks + "h in mph' '=2+3'");
    EXPECT_EQ(run.output, "10 km/h = 6.21 mph\n= 5\n");
    EXPECT_EQ(run.status, 0);
}

// A bundle whose English grammar is cut short: the engine refuses its resources, the calculator still
// answers, and the program ends normally.
TEST_F(ConverterProgram, ADamagedGrammarInTheBundleIsRefused) {
    testsupport::TempHome home;
    const auto bundle = home.path() / "bundle";
    std::filesystem::copy(std::getenv("QV_BUNDLE_DIR"), bundle, std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(testsupport::fixturesDir() / "damaged" / "fst2-truncated.fst2",
                               bundle / "en_Conversions.fst2",
                               std::filesystem::copy_options::overwrite_existing);
    // The packed form would be used first; the bundle goes without it, as its manifest says.
    std::filesystem::remove(bundle / "en_Conversions.fst2pk");
    const std::string manifest = testsupport::readFile(bundle / "manifest.txt");
    const auto listed = manifest.find("en_Conversions.fst2pk\n");
    ASSERT_NE(listed, std::string::npos);
    std::ofstream(bundle / "manifest.txt", std::ios::trunc)
        << manifest.substr(0, listed)
        << manifest.substr(listed + std::string("en_Conversions.fst2pk\n").size());
    const auto run =
        converter("--lang en '10 km in miles' '=2+3'", "QV_BUNDLE_DIR='" + bundle.string() + "'");
    EXPECT_EQ(run.output, "not understood: 10 km in miles\n= 5\n");
    EXPECT_EQ(run.status, 1);
}

// Standard input is a conversation: each line is answered before the next one is written, so a converter
// that read its whole input first would never answer here.
TEST_F(ConverterProgram, AnswersEachLineOfStandardInputAsItArrives) {
    testsupport::TempHome home;
    // A converter gone before the end reads as a failed write, not as a signal that ends the test.
    struct IgnoreBrokenPipes {
        IgnoreBrokenPipes() {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &previous);
        }
        ~IgnoreBrokenPipes() { sigaction(SIGPIPE, &previous, nullptr); }
        struct sigaction previous {};
    } ignoreBrokenPipes;
    Conversation converter({"--lang", "en"});
    ASSERT_TRUE(converter.started());
    for (const auto& [query, answer] :
         {std::pair{"10 km in miles", "10 km = 6.21 mi"}, std::pair{"2,5 kg in pounds", "2.5 kg = 5.51 lb"},
          std::pair{"1,2,3", "not understood: 1,2,3"}, std::pair{"=2+3", "= 5"}}) {
        converter.say(query);
        EXPECT_EQ(converter.hear(), answer) << query;
    }
    // Blanks alone ask nothing: the next answer is the next query's.
    converter.say("   ");
    converter.say("5 m in cm");
    EXPECT_EQ(converter.hear(), "5 m = 500 cm");
    EXPECT_EQ(converter.finish(), 1);  // one line was not understood
}
