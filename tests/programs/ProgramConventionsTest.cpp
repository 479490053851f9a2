// Every program of src/programs and every stand-in as a person meets it on the command line: --help and
// --version on standard output, unknown options and bad numbers refused in two lines that name them,
// "--" ending the options, and its own bad inputs and outputs (a folder, an empty file, standard input
// closed or a folder, standard output full or closed) each refused in one line that starts with the
// program's name. Nothing is written into the folder a program is started in. docs/commands.md names
// every option each --help lists, under the program's own heading.
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* folder;  // below the build tree
};

// In the order of src/layers.txt, as docs/commands.md has them.
const Program kPrograms[] = {
    {"converter", "src/programs"},      {"enginetool", "src/programs"},
    {"fst2pack", "src/programs"},       {"pafbuild", "src/programs"},
    {"stringspack", "src/programs"},    {"crashreport", "src/programs"},
    {"feedback", "src/programs"},       {"speak", "src/programs"},
    {"qvlisten", "src/programs"},       {"qvspeechplay", "src/programs"},
    {"uidemo", "src/programs"},         {"toolkitdemo", "src/programs"},
    {"particledemo", "src/programs"},   {"qvsound", "src/programs"},
    {"categoryviews", "src/programs"},  {"qax", "src/programs"},
    {"qv-speech-stub", "tests/speech"}, {"qv-tracker-stub", "tests/support/tracker"},
};

struct Ran {
    int status = -1;
    std::string out, err;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        found.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return found;
}

const Program& named(std::string_view name) {
    for (const Program& program : kPrograms)
        if (program.name == name) return program;
    throw std::invalid_argument(std::string(name));
}

// A run of a program: its arguments (words as a shell reads them), where its standard input comes from
// and its standard output goes ("" keeps it), and variables set for it.
struct Job {
    std::string program;
    std::string arguments;
    std::string input = "</dev/null";
    std::string output = "";
    std::string environment = "";
};

// A run refused with the status and the first line of standard error given (see expectRefused).
struct Case {
    Job job;
    int status;
    std::string message;
    bool printsFirst = false;  // a stand-in that prints its address before it fails
};

// Each program's --help, kept for the check of docs/commands.md.
std::map<std::string, std::string>& helps() {
    static std::map<std::string, std::string> texts;
    return texts;
}

class ProgramConventions : public ::testing::Test {
protected:
    ProgramConventions() {
        fs::create_directories(work_);
        fs::create_directories(here_);
        fs::create_directories(folder_);
        fs::create_directories(home_.path() / "reply.mp3");
        std::ofstream(empty_).flush();
    }
    void TearDown() override {
        // Whatever a program did, it wrote nothing where it was started.
        EXPECT_TRUE(fs::is_empty(here_)) << fs::directory_iterator(here_)->path();
    }

    // The text with {dir} (a folder), {mp3dir} (a folder named as an MP3 file), {empty} (an empty
    // file), {out} (a folder to write into), {mp3} (a spoken reply of the build) in place, quoted for
    // a shell or not.
    std::string expand(std::string text, bool quoted = true) const {
        const std::map<std::string, std::string> places = {
            {"{dir}", folder_.string()},
            {"{mp3dir}", (home_.path() / "reply.mp3").string()},
            {"{empty}", empty_.string()},
            {"{out}", (work_ / "out").string()},
            {"{mp3}", (testsupport::buildDir() / "speech_audio" / "speech_cbr_2500ms.mp3").string()},
        };
        for (const auto& [name, place] : places)
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, name.size(), quoted ? "'" + place + "'" : place);
        return text;
    }

    // Runs the jobs a few at a time, each from the same empty folder with its own output files: a
    // sanitized program spends most of its time here relocating itself on the way in.
    std::vector<Ran> runAll(const std::vector<Job>& jobs) const {
        std::vector<Ran> results(jobs.size());
        std::atomic<std::size_t> next = 0;
        auto work = [&] {
            for (std::size_t i; (i = next++) < jobs.size();) {
                const Job& job = jobs[i];
                const Program& program = named(job.program);
                const auto out = work_ / (std::to_string(i) + ".out"),
                           err = work_ / (std::to_string(i) + ".err");
                // The leak check at each exit would double the time; the programs' own tests keep it.
                const std::string command =
                    "cd '" + here_.string() + "' && ASAN_OPTIONS=detect_leaks=0 " + job.environment + " '" +
                    (testsupport::buildDir() / program.folder / program.name).string() + "' " +
                    expand(job.arguments) + " " + expand(job.input) + " " +
                    (job.output.empty() ? ">'" + out.string() + "'" : job.output) + " 2>'" + err.string() +
                    "'";
                const int status = std::system(command.c_str());
                if (WIFEXITED(status)) results[i].status = WEXITSTATUS(status);
                results[i].out = fs::exists(out) ? testsupport::readFile(out) : "";
                results[i].err = testsupport::readFile(err);
            }
        };
        std::vector<std::thread> threads;
        for (unsigned n = 0; n < std::clamp(2 * std::thread::hardware_concurrency(), 2u, 8u); ++n)
            threads.emplace_back(work);
        for (auto& thread : threads) thread.join();
        return results;
    }

    // Runs every case and checks that each was refused as it says.
    void expectRefusals(const std::vector<Case>& cases) const {
        std::vector<Job> jobs;
        for (const Case& c : cases) jobs.push_back(c.job);
        const auto results = runAll(jobs);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.job.program + " " + c.job.arguments + " " + c.job.input + " " + c.job.output);
            expectRefused(named(c.job.program), results[i], c.status, expand(c.message, false));
            if (c.job.output.empty() && !c.printsFirst) {
                EXPECT_EQ(results[i].out, "");
            }
        }
    }

    // Status 2: the message naming what was wrong, then where the help is. Status 1: one line. Both
    // start with the program's name.
    static void expectRefused(const Program& program, const Ran& run, int status,
                              const std::string& message) {
        EXPECT_EQ(run.status, status) << run.err;
        const auto said = lines(run.err);
        ASSERT_EQ(said.size(), status == 2 ? 2u : 1u) << run.err;
        EXPECT_EQ(said[0].rfind(std::string(program.name) + ": ", 0), 0u) << run.err;
        EXPECT_NE(said[0].find(message), std::string::npos) << message << "\n" << run.err;
        if (status == 2) {
            EXPECT_EQ(said[1], "Try '" + std::string(program.name) + " --help' for more information.");
        }
    }

    testsupport::TempHome home_;
    const fs::path work_ = home_.path() / "work";
    const fs::path here_ = home_.path() / "here";
    const fs::path folder_ = home_.path() / "folder.d";
    const fs::path empty_ = home_.path() / "empty";
};

TEST_F(ProgramConventions, EveryProgramHasHelpAndVersionAndRefusesAnUnknownOption) {
    std::vector<Job> jobs;
    for (const Program& program : kPrograms) {
        jobs.push_back({program.name, "--help"});
        jobs.push_back({program.name, "--version"});
    }
    const auto results = runAll(jobs);
    for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
        const Program& program = kPrograms[i];
        SCOPED_TRACE(program.name);
        const Ran& help = results[2 * i];
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("Usage: " + std::string(program.name) + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("\n  -h, --help "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        helps()[program.name] = help.out;
        const Ran& version = results[2 * i + 1];
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, std::string(program.name) + " (QAX Converter) 1.0\n");
        EXPECT_EQ(version.err, "");
    }

    std::vector<Case> refusals;
    for (const Program& program : kPrograms) {
        refusals.push_back({{program.name, "--bogus"}, 2, "unknown option '--bogus'"});
        // The help that could not be written is a failure, said once.
        refusals.push_back({{program.name, "--help", "</dev/null", ">/dev/full"},
                            1,
                            "cannot write standard output: No space left on device"});
    }
    expectRefusals(refusals);
}

TEST_F(ProgramConventions, BadNumbersAndMissingOperandsAreUsageErrors) {
    std::string eightySpeeds;  // each 0.5 s, 50 s at the lowest pitch
    for (int i = 0; i < 80; ++i) eightySpeeds += "speed ";
    expectRefusals({
        {{"qvlisten", "x.wav --for 1.5"}, 2, "--for takes a whole number from 1 to 600, not '1.5'"},
        {{"qvlisten", "x.wav --silence 2"}, 2, "option '--silence' needs a value (START SPAN)"},
        {{"qvspeechplay", "x.mp3 --content abc"}, 2, "--content takes a number from 0 to 86400, not 'abc'"},
        {{"speak", "--speed abc x"}, 2, "--speed takes a whole number from -10 to 10, not 'abc'"},
        {{"speak", "--speed 11 x"}, 2, "--speed takes a whole number from -10 to 10, not '11'"},
        {{"uidemo", "png x.png --turns 4"}, 2, "--turns takes a whole number from 0 to 3, not '4'"},
        {{"uidemo", "png x.png --time soon"}, 2, "--time takes a number from 0 to 3600, not 'soon'"},
        {{"toolkitdemo", "x.png --scale big"}, 2, "--scale takes a number from 1 to 4, not 'big'"},
        {{"particledemo", "snow.pex x.png --seed -1"},
         2,
         "--seed takes a whole number from 0 to 4294967295, not '-1'"},
        // A pitch near 0 would stretch a sound without end, many long loops add up: the bounds hold
        // before anything plays.
        {{"qvsound", "speed --pitch 0"}, 2, "--pitch takes a number from 0.01 to 100, not '0'"},
        {{"qvsound", "speed --pitch 0.000001 -o {out}/x.wav"}, 2, "--pitch takes a number from 0.01 to 100"},
        {{"qvsound", "speed --pitch 1e-30"}, 2, "--pitch takes a number from 0.01 to 100, not '1e-30'"},
        {{"qvsound", "speed --pitch 101"}, 2, "--pitch takes a number from 0.01 to 100, not '101'"},
        {{"qvsound", "speed --pitch -1"}, 2, "--pitch takes a number from 0.01 to 100, not '-1'"},
        {{"qvsound", "speed --pitch nan"}, 2, "--pitch takes a number from 0.01 to 100, not 'nan'"},
        {{"qvsound", "speed --pitch inf"}, 2, "--pitch takes a number from 0.01 to 100, not 'inf'"},
        {{"qvsound", "speed --pitch 0x1p-3"}, 2, "--pitch takes a number from 0.01 to 100, not '0x1p-3'"},
        {{"qvsound", "speed --loop 3601"}, 2, "--loop takes a number above 0 up to 3600, not '3601'"},
        {{"qvsound", "power speed --loop 3600 -o {out}/x.wav"},
         2,
         "the sounds would last 7201 s; qvsound plays at most 3600 s in a run"},
        {{"qvsound", eightySpeeds + "--pitch 0.01"}, 2, "the sounds would last 4012 s"},
        // Just past the bound, the length said is past it too (rounded up, not to the bound itself).
        {{"qvsound", "speed speed --loop 1799.99"}, 2, "the sounds would last 3601 s;"},
        {{"qax", "--exit-after soon"}, 2, "--exit-after takes a number from 0, not 'soon'"},
        {{"qax", "--device watch"}, 2, "--device takes phone or tablet, not 'watch'"},
        {{"qv-speech-stub", "--lifetime abc"},
         2,
         "--lifetime takes a whole number from 1 to 86400, not 'abc'"},
        {{"qv-tracker-stub", "--minutes abc"},
         2,
         "--minutes takes a whole number from 1 to 10080, not 'abc'"},
        // Required operands and outputs.
        {{"fst2pack", "in.fst2"}, 2, "missing OUTPUT"},
        {{"pafbuild", "--sorted"}, 2, "missing INPUT.tsv"},
        {{"stringspack", "a b c"}, 2, "unexpected argument 'c'"},
        {{"qvsound", ""}, 2, "missing NAME"},
        {{"qvsound", "hiss"}, 2, "no sound named 'hiss'"},
        {{"particledemo", "snow.pex"}, 2, "missing OUT.png (or --window)"},
        {{"uidemo", "scenario {empty}"}, 2, "'scenario' needs --out"},
        {{"qax", "--scenario {empty}"}, 2, "--scenario needs --out DIR"},
        {{"qax", "--out {out}"}, 2, "--out and --golden go with --scenario"},
        {{"categoryviews", "paint 14"}, 2, "unknown command 'paint'"},
        {{"feedback", ""}, 2, "missing command (send, inbox, queue, retry, crashes)"},
        {{"enginetool", ""}, 2, "missing TOOL"},
        {{"enginetool", "Paint x"}, 2, "unknown tool 'Paint' (enginetool --help lists them)"},
        // After "--", an argument that looks like an option is an operand.
        {{"enginetool", "-- --bogus"}, 2, "unknown tool '--bogus'"},
        {{"fst2pack", "-- --in.fst2 {out}/x"}, 1, "--in.fst2: No such file or directory"},
        {{"pafbuild", "-- --in.tsv {out}/x"}, 1, "--in.tsv: No such file or directory"},
        {{"stringspack", "-- --in.strings {out}/x"}, 1, "--in.strings: No such file or directory"},
        {{"crashreport", "-- --report"}, 1, "--report: No such file or directory"},
        {{"qvlisten", "-- --in.wav"}, 1, "--in.wav: No such file or directory"},
        {{"qvspeechplay", "-- --in.mp3"}, 1, "--in.mp3: No such file or directory"},
        {{"uidemo", "scenario --out {out} -- --in.scn"}, 1, "--in.scn: No such file or directory"},
        {{"toolkitdemo", "-- {out}/--help.png"}, 1, "--help.png: No such file or directory"},
        {{"particledemo", "-- --in.pex x.png"}, 1, "the bundle has no --in.pex"},
        {{"qvsound", "-- -o"}, 2, "no sound named '-o'"},
        {{"categoryviews", "show -- --landscape"}, 2, "show takes a category number, not '--landscape'"},
        {{"qax", "-- x"}, 2, "unexpected argument 'x'"},
        {{"qv-speech-stub", "-- x"}, 2, "unexpected argument 'x'"},
        {{"qv-tracker-stub", "-- x"}, 2, "unexpected argument 'x'"},
    });
}

TEST_F(ProgramConventions, BadInputsAndOutputsAreSaidInOneLine) {
    const std::string full = ">/dev/full", closed = ">&-";
    expectRefusals({
        // A folder where a file is read.
        {{"fst2pack", "{dir} {out}/x"}, 1, "cannot read {dir}: it is a folder"},
        {{"pafbuild", "{dir} {out}/x"}, 1, "cannot read {dir}: it is a folder"},
        {{"stringspack", "{dir} {out}/x"}, 1, "cannot read {dir}: it is a folder"},
        {{"crashreport", "{dir}"}, 1, "cannot read {dir}: it is a folder"},
        {{"qvlisten", "{dir}"}, 1, "cannot read {dir}: it is a folder"},
        {{"qvspeechplay", "{dir}"}, 1, "cannot read {dir}: it is a folder"},
        {{"uidemo", "scenario {dir} --out {out}"}, 1, "cannot read {dir}: it is a folder"},
        {{"particledemo", "{dir}/ {out}/x.png"}, 1, ": it is a folder"},
        {{"qax", "--scenario {dir} --out {out}"}, 1, "cannot read {dir}: it is a folder"},
        {{"feedback", "send hello --attach {dir}"}, 1, "cannot read {dir}: it is a folder"},
        {{"qv-speech-stub", "--reply {mp3dir}"}, 1, "cannot read {mp3dir}: it is a folder"},
        // An empty file.
        {{"fst2pack", "{empty} {out}/x"}, 1, "cannot load {empty}: "},
        {{"crashreport", "{empty}"}, 1, "Could not decode"},
        {{"qvlisten", "{empty}"}, 1, "{empty} cannot be recorded"},
        {{"qvspeechplay", "{empty}"}, 1, "{empty} is empty"},
        {{"particledemo", "{empty} {out}/x.png"}, 1, "{empty}: not a particle description"},
        {{"uidemo", "scenario {empty} --out {out}"}, 1, "{empty}: holds no command"},
        {{"qax", "--scenario {empty} --out {out}"}, 1, "{empty}: holds no command"},
        {{"feedback", "send hello --attach {empty}"}, 1, "neither a picture (.png) nor a voice note (.aac)"},
        // An output where it cannot be written: the line says why.
        {{"uidemo", "png {out}/x.png --dump {out}/missing/dd"},
         1,
         "{out}/missing/dd: No such file or directory"},
        {{"uidemo", "png {out}/missing/x.png"}, 1, "{out}/missing/x.png: No such file or directory"},
        {{"toolkitdemo", "{out}/missing/x.png"}, 1, "{out}/missing/x.png: No such file or directory"},
        {{"particledemo", "snow.pex {out}/missing/x.png"},
         1,
         "{out}/missing/x.png: No such file or directory"},
        {{"categoryviews", "gallery {empty} --types 1"}, 1, "cannot make {empty}: "},
        // Standard input closed or a folder, where it is read.
        {{"converter", "", "<&-"}, 1, "cannot read standard input: Bad file descriptor"},
        {{"converter", "", "<{dir}"}, 1, "cannot read standard input: Is a directory"},
        {{"qv-tracker-stub", "", "<&-"}, 1, "cannot read standard input: Bad file descriptor", true},
        {{"qv-tracker-stub", "", "<{dir}"}, 1, "cannot read standard input: Is a directory", true},
        // Standard output full or closed.
        {{"converter", "'10 km in miles'", "</dev/null", full},
         1,
         "cannot write standard output: No space left"},
        {{"converter", "'10 km in miles'", "</dev/null", closed},
         1,
         "cannot write standard output: Bad file"},
        {{"qvsound", "--list", "</dev/null", full}, 1, "cannot write standard output: No space left"},
        {{"feedback", "queue", "</dev/null", full, "QV_FEEDBACK_URL=http://127.0.0.1:9/"},
         1,
         "cannot write standard output: No space left"},
        // An output that cannot be written is never said to be written.
        {{"qvspeechplay", "{mp3} -o /dev/full"}, 1, "/dev/full"},
    });
    EXPECT_FALSE(fs::exists(work_ / "out" / "x.png")) << "no picture of a description that is none";
}

// The sound programs' -o and the picture writers ask what stands at the path before anything opens it, as
// the pack tools do: a FIFO once held qvsound (and toolkitdemo) until some reader came. What is no regular
// file is refused at once in one line, and the FIFO is left as it was. (Bounded: a program that waits fails
// here rather than hold the test.)
TEST_F(ProgramConventions, TheWritersRefuseWhatIsNoRegularFileBeforeOpeningIt) {
    const fs::path fifo = work_ / "fifo.wav", link = work_ / "link.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, link);
    const std::string bounded = "timeout 60";
    std::vector<Case> cases;
    for (const auto& [path, said] :
         std::vector<std::pair<std::string, std::string>>{{fifo.string(), "it is a FIFO"},
                                                          {link.string(), "it is a FIFO"},
                                                          {"/dev/full", "it is a device"},
                                                          {"{dir}", "it is a folder"}}) {
        const std::string line = "cannot write " + path + ": " + said;
        cases.push_back({{"qvsound", "tick -o " + path, "</dev/null", "", bounded}, 1, line});
        cases.push_back({{"qvspeechplay", "{mp3} -o " + path, "</dev/null", "", bounded}, 1, line});
        cases.push_back({{"toolkitdemo", path, "</dev/null", "", bounded}, 1, line});
        cases.push_back({{"uidemo", "png " + path, "</dev/null", "", bounded}, 1, line});
    }
    expectRefusals(cases);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    for (const auto& entry : fs::directory_iterator(work_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// A scenario's error quotes the file's words, which may hold escapes, a bell, a NUL or characters that
// turn the text round: the line shows them as a terminal can, without any of them.
TEST_F(ProgramConventions, AScenarioIsQuotedAsATerminalCanShowIt) {
    const std::string hostile = std::string(
                                    "\x1b]0;title\x07\x1b[2Jwipe\xe2\x80\xae"
                                    "evil\xe2\x81\xa6"
                                    "x") +
                                std::string(1, '\0') + "\x9b";
    const fs::path unknown = work_ / "unknown.scn", view = work_ / "view.scn";
    std::ofstream(unknown, std::ios::binary) << hostile << " 1\n";
    std::ofstream(view, std::ios::binary) << "expect #" << hostile << ".text x\n";
    const auto results = runAll({
        {"uidemo", "scenario '" + unknown.string() + "' --out {out}"},
        {"qax", "--scenario '" + unknown.string() + "' --out {out}"},
        {"uidemo", "scenario '" + view.string() + "' --out {out}"},
    });
    for (const Ran& ran : results) {
        SCOPED_TRACE(ran.err);
        EXPECT_EQ(ran.status, 1);
        ASSERT_EQ(lines(ran.err).size(), 1u);
        EXPECT_NE(ran.err.find("title"), std::string::npos);  // the words themselves are still said
        for (const char c : ran.err.substr(0, ran.err.size() - 1))
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << static_cast<int>(c);
        for (const char* turning : {"\xe2\x80\xae", "\xe2\x81\xa6", "\xc2\x9b"})
            EXPECT_EQ(ran.err.find(turning), std::string::npos);
    }
}

// What goes well still ends with 0 and prints only what it should.
TEST_F(ProgramConventions, GoodRunsSayNothingOnStandardError) {
    const auto results = runAll({
        {"converter", "-- '-40 C in F'"},
        {"converter", "", "<{empty}"},
        {"qv-tracker-stub", "--minutes 1"},  // ends with its standard input
        {"enginetool", "--help"},
    });
    EXPECT_EQ(results[0].out, "-40 °C = -40 °F\n");
    EXPECT_EQ(results[1].out, "");
    EXPECT_EQ(results[2].out.rfind("http://127.0.0.1:", 0), 0u) << results[2].out;
    EXPECT_NE(results[3].out.find("\n  Compress\n"), std::string::npos) << results[3].out;
    for (const Ran& ran : results) {
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, "");
    }
}

// Started with fewer file descriptors than it may hold at once (a limit set in the child before the
// program starts), every program ends at once in one line, status 1, having made nothing; with the number
// it asks for, a typical run works. Under such a limit a run once half worked (unit names shown as raw
// keys, the state said saved and not saved, the feedback queue's index set aside as damaged) or died of
// a failed assertion.
TEST_F(ProgramConventions, TooFewFileDescriptorsEndAProgramInOneLine) {
    struct Row {
        std::string program;
        std::vector<std::string> arguments;
        bool triedAtItsNumber;  // the busiest runs, each with a typical command that succeeds
    };
    const fs::path fixtures = testsupport::fixturesDir();
    const std::vector<Row> rows = {
        {"converter", {"10 USD in EUR"}, true},
        {"enginetool", {"Normalize", "{out}/a.snt"}, true},
        {"fst2pack", {(fixtures / "engine/three_graphs.fst2").string(), "{out}/x.fst2pk"}, false},
        {"pafbuild", {(fixtures / "model/en_conversions.tsv").string(), "{out}/x.paf"}, false},
        {"stringspack", {(fixtures / "model/en.lproj/Localizable.strings").string(), "{out}/x.pk"}, false},
        {"crashreport", {}, false},
        {"feedback", {"queue"}, true},
        {"speak", {"--server", "http://127.0.0.1:9/", "hello"}, false},
        {"qvlisten", {(testsupport::bundleDir() / "tick.wav").string()}, false},
        {"qvspeechplay", {"{mp3}", "-o", "{out}/r.wav"}, true},
        {"uidemo", {"png", "{out}/u.png"}, false},
        {"toolkitdemo", {"{out}/t.png"}, false},
        {"particledemo", {"snow.pex", "{out}/p.png"}, false},
        {"qvsound", {"tick", "-o", "{out}/s.wav"}, true},
        {"categoryviews", {"gallery", "{out}/views", "--types", "17"}, false},
        {"qax", {"--headless", "--exit-after", "0.5"}, true},
    };
    fs::create_directories(work_ / "out");
    std::ofstream(work_ / "out" / "a.snt") << "Some text, with words.\n";
    // No sound card, as under CTest: the sounds play on the null device.
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"QV_FEEDBACK_URL", "http://127.0.0.1:9/"}, {"ALSOFT_DRIVERS", "null"}};
    // Each row under limit, a few at a time.
    auto runRows = [&](bool onlyTried, auto limitOf) {
        std::vector<testsupport::LimitedRun> results(rows.size());
        std::atomic<std::size_t> next = 0;
        auto work = [&] {
            for (std::size_t i; (i = next++) < rows.size();) {
                if (onlyTried && !rows[i].triedAtItsNumber) continue;
                std::vector<std::string> arguments;
                for (const std::string& argument : rows[i].arguments)
                    arguments.push_back(expand(argument, false));
                results[i] = testsupport::runLimited(rows[i].program, arguments, RLIMIT_NOFILE,
                                                     limitOf(rows[i].program), environment);
            }
        };
        std::vector<std::thread> threads;
        for (int n = 0; n < 4; ++n) threads.emplace_back(work);
        for (auto& thread : threads) thread.join();
        return results;
    };
    auto needs = [](const std::string& program) -> rlim_t { return program == "qax" ? 32 : 20; };

    const auto few = runRows(false, [](const std::string&) -> rlim_t { return 12; });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].program);
        expectRefused(named(rows[i].program), {few[i].status, "", few[i].err}, 1,
                      "too few file descriptors: it needs " + std::to_string(needs(rows[i].program)) +
                          " and the limit is 12 (ulimit -n)");
    }
    // No settings, store or output: only what this test made is there.
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
        EXPECT_TRUE(entry.path() == empty_ || entry.path().filename() == "a.snt" || entry.is_directory())
            << entry.path();
        EXPECT_NE(entry.path().filename(), "QAX");
    }
    EXPECT_EQ(testsupport::readFile(work_ / "out" / "a.snt"), "Some text, with words.\n");

    const auto enough = runRows(true, needs);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].triedAtItsNumber) continue;
        SCOPED_TRACE(rows[i].program);
        EXPECT_EQ(enough[i].status, 0) << enough[i].err;
        EXPECT_EQ(enough[i].err, "");
    }
}

// The bundle's manifest lists what the build put in it, what answering a query reads first, and the
// converter checks those files before anything else: a bundle that lacks some is named in one line,
// never answered from.
TEST_F(ProgramConventions, AnIncompleteBundleIsNamedInOneLine) {
    const fs::path bundle = testsupport::bundleDir();
    const std::vector<std::string> manifest = lines(testsupport::readFile(bundle / "manifest.txt"));
    const auto gap = std::find(manifest.begin(), manifest.end(), "");
    ASSERT_NE(gap, manifest.end());
    const std::vector<std::string> queries(manifest.begin(), gap);
    for (const char* read : {"en_Conversions.fst2pk", "fr.lproj/Localizable.stringspk", "en_conversions.paf",
                             "CurrencyConversionCollectionDefault.cpi", "Alphabet.txt"})
        EXPECT_NE(std::find(queries.begin(), queries.end(), read), queries.end()) << read;
    std::vector<std::string> listed(manifest.begin(), gap), built;
    listed.insert(listed.end(), gap + 1, manifest.end());
    std::sort(listed.begin(), listed.end());
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        const std::string name = fs::relative(entry.path(), bundle).string();
        if (entry.is_regular_file() && name != "manifest.txt" && name != ".stamp") built.push_back(name);
    }
    std::sort(built.begin(), built.end());
    EXPECT_EQ(listed, built);

    const fs::path partial = home_.path() / "partial";
    fs::create_directories(partial);
    fs::copy_file(bundle / "manifest.txt", partial / "manifest.txt");
    for (std::size_t i = 0; i < 3; ++i) {
        fs::create_directories((partial / queries[i]).parent_path());
        fs::copy_file(bundle / queries[i], partial / queries[i]);
    }
    const auto results = runAll({
        {"converter", "'10 km in miles'", "</dev/null", "", "QV_BUNDLE_DIR='" + partial.string() + "'"},
        {"converter", "'10 km in miles'", "</dev/null", "", "QV_BUNDLE_DIR='" + folder_.string() + "'"},
    });
    expectRefused(named("converter"), results[0], 1,
                  "converter: the bundle " + partial.string() + " lacks " + queries[3] + ", " + queries[4] +
                      ", " + queries[5] + ", " + queries[6] + " and " + std::to_string(queries.size() - 7) +
                      " more (QV_BUNDLE_DIR names the folder of the resources)");
    EXPECT_EQ(results[0].out, "");
    expectRefused(named("converter"), results[1], 1, "is not a built one: it has no manifest.txt");
}

// Without QV_BUNDLE_DIR, as a person starts it, a program takes the bundle beside it, else its build
// tree's (a program of <tree>/src/programs or <tree>/bench, the tree holding CMakeCache.txt); where there
// is none it names the folder it looked for, the tree's where the build would put it.
TEST_F(ProgramConventions, AProgramFindsItsBundleWithoutTheVariable) {
    struct Layout {
        const char* what;
        const char* program;  // the converter's place
        const char* bundle;   // where the built bundle is (linked), or nullptr for none
        const char* tree;     // the folder holding a CMakeCache.txt, or nullptr
        const char* named;    // the bundle named as missing, or nullptr when the query is answered
    } layouts[] = {
        {"beside the program", "a/converter", "a/bundle", nullptr, nullptr},
        {"in folders with spaces", "a b/c d/converter", "a b/c d/bundle", nullptr, nullptr},
        {"a program of a build tree", "t/src/programs/converter", "t/bundle", "t", nullptr},
        {"a benchmark of a build tree", "t/bench/converter", "t/bundle", "t", nullptr},
        {"beside it before its tree's", "t/src/programs/converter", "t/src/programs/bundle", "t", nullptr},
        {"a build tree that lost its bundle", "t/src/programs/converter", nullptr, "t", "t/bundle"},
        {"neither", "a/converter", nullptr, nullptr, "a/bundle"},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        const fs::path at = home_.path() / ("layout" + std::to_string(n++)), program = at / layout.program;
        fs::create_directories(program.parent_path());
        if (layout.tree) std::ofstream(at / layout.tree / "CMakeCache.txt").flush();
        if (layout.bundle) fs::create_directory_symlink(testsupport::bundleDir(), at / layout.bundle);
        std::error_code linked;
        fs::create_hard_link(testsupport::buildDir() / "src/programs/converter", program, linked);
        if (linked) fs::copy_file(testsupport::buildDir() / "src/programs/converter", program);
        const fs::path out = work_ / "found.out", err = work_ / "found.err";
        const int status =
            std::system(("env -u QV_BUNDLE_DIR ASAN_OPTIONS=detect_leaks=0 '" + program.string() +
                         "' '10 km in miles' </dev/null >'" + out.string() + "' 2>'" + err.string() + "'")
                            .c_str());
        const Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::readFile(out),
                      testsupport::readFile(err)};
        SCOPED_TRACE(layout.what);
        if (layout.named) {
            expectRefused(named("converter"), ran, 1,
                          "the bundle " + (at / layout.named).string() + " is not a built one");
        } else {
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(ran.out, "10 km = 6.21 mi\n");
        }
    }
}

// Each program's heading in docs/commands.md, in the order above, and under it every option its --help lists.
TEST_F(ProgramConventions, TheCommandsPageNamesEveryOptionOfEachHelp) {
    const std::string page =
        testsupport::readFile(testsupport::fixturesDir() / ".." / ".." / "docs" / "commands.md");
    if (helps().size() != std::size(kPrograms)) {
        std::vector<Job> jobs;
        for (const Program& program : kPrograms) jobs.push_back({program.name, "--help"});
        const auto results = runAll(jobs);
        for (std::size_t i = 0; i < jobs.size(); ++i) helps()[kPrograms[i].name] = results[i].out;
    }
    std::size_t previous = 0;
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string heading = "\n## `" + std::string(program.name) + "`";
        const auto start = page.find(heading);
        ASSERT_NE(start, std::string::npos) << "no heading " << heading;
        EXPECT_GT(start, previous) << "out of order";
        previous = start;
        const auto end = page.find("\n## ", start + heading.size());
        const std::string section = page.substr(start, end - start);
        const std::string& help = helps()[program.name];
        ASSERT_FALSE(help.empty());
        static const std::regex option(R"(\n  (?:-\w, |    )(--[a-z][a-z-]*))");
        for (std::sregex_iterator it(help.begin(), help.end(), option), last; it != last; ++it) {
            const std::string name = (*it)[1];
            if (name != "--help" && name != "--version") {
                EXPECT_NE(section.find("`" + name), std::string::npos) << name;
            }
        }
    }
}

}  // namespace
