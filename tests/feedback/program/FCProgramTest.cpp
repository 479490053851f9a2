// The feedback program as a person runs it, against the tracker stand-in on 127.0.0.1: text in any
// script through send, the tracker's reply and the inbox; every fault of the tracker ending the
// program with nothing lost and nothing left "sending"; and each answer to the crash question.
#include "ReportBuilder.h"
#include "crash/CrashReporter.h"
#include "feedback/FCQueueItem.h"
#include "feedback/FCRequestQueue.h"
#include "feedback/SQDatabase.h"
#include "platform/Bundle.h"
#include "platform/Folders.h"
#include "platform/PropertyList.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/tracker/TrackerStub.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using testsupport::TrackerStub;

class FCProgramTest : public ::testing::Test {
protected:
    // Runs `feedback ARGS` with input on its standard input; its exit status, what it printed in out.
    int feedback(const std::vector<std::string>& arguments, std::string* out = nullptr,
                 const std::optional<std::string>& input = std::nullopt) {
        const char* build = std::getenv("QV_BUILD_DIR");
        std::string printed;
        const int status = testsupport::runProgramWithInput(
            std::string(build ? build : ".") + "/src/programs/feedback", arguments,
            {{"QV_FEEDBACK_URL", tracker_.baseUrl()},
             {"QV_FEEDBACK_PROJECT", "QAX"},
             {"QV_FEEDBACK_API_KEY", "k"}},
            input, &printed);
        if (out) *out = printed;
        return status;
    }
    // feedback ARGS through a shell, with what it says on standard error kept in *out too; the
    // settings are set in the shell's command, as a shell keeps the last of two equal names it
    // inherits, and shell commands in before run just ahead of the program (other settings).
    // Before the program starts, the shell's pid, which the program keeps, goes to pidFile.
    int feedbackWithErrors(const std::vector<std::string>& arguments, std::string* out,
                           const std::filesystem::path& pidFile = "/dev/null",
                           const std::string& before = "") {
        const char* build = std::getenv("QV_BUILD_DIR");
        std::vector<std::string> words = {
            "-c",
            "echo $$ > \"$1\"; u=\"$2\"; shift 2; export QV_FEEDBACK_URL=\"$u\" QV_FEEDBACK_PROJECT=QAX "
            "QV_FEEDBACK_API_KEY=k; " +
                before + " exec \"$0\" \"$@\" 2>&1",
            std::string(build ? build : ".") + "/src/programs/feedback", pidFile.string(),
            tracker_.baseUrl()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return testsupport::runProgramWithInput("/bin/sh", words, {}, std::nullopt, out);
    }
    // feedback ARGS as on a full disk: under a file-size limit of nothing every write to a file fails as
    // on a disk without room (the program ignores the limit's signal itself, which once killed it
    // without a word). What it says goes to *out through a pipe, which the limit leaves alone.
    int feedbackOnAFullDisk(const std::vector<std::string>& arguments, std::string* out,
                            const std::optional<std::string>& input = std::nullopt) {
        const char* build = std::getenv("QV_BUILD_DIR");
        std::vector<std::string> words = {
            "-c",
            "u=\"$1\"; shift; export QV_FEEDBACK_URL=\"$u\" QV_FEEDBACK_PROJECT=QAX QV_FEEDBACK_API_KEY=k; "
            "s=$(mktemp); { (ulimit -f 0; exec \"$0\" \"$@\") 2>&1; echo $? > \"$s\"; } | cat; "
            "r=$(cat \"$s\"); rm -f \"$s\"; exit \"$r\"",
            std::string(build ? build : ".") + "/src/programs/feedback", tracker_.baseUrl()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return testsupport::runProgramWithInput("/bin/sh", words, {}, input, out);
    }
    // feedback ARGS running, its standard output and error on one pipe that the test reads as it likes,
    // its standard input from the file input.
    struct Running {
        pid_t pid = -1;
        int out = -1;
    };
    Running start(const std::vector<std::string>& arguments, const char* input = "/dev/null") {
        const char* build = std::getenv("QV_BUILD_DIR");
        std::vector<std::string> words = {std::string(build ? build : ".") + "/src/programs/feedback"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // The settings first: the first of two equal names is the one a program reads.
        std::vector<std::string> variables = {"QV_FEEDBACK_URL=" + tracker_.baseUrl(),
                                              "QV_FEEDBACK_PROJECT=QAX", "QV_FEEDBACK_API_KEY=k"};
        for (char** e = environ; *e; ++e) variables.emplace_back(*e);
        // Made before the fork: the child of a process with threads only exchanges descriptors.
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        for (auto& variable : variables) envp.push_back(variable.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipe[1], 1);
            dup2(pipe[1], 2);
            dup2(open(input, O_RDONLY), 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(pipe[1]);
        return {pid, pipe[0]};
    }
    // Reads what the program says until it has said text (true), or to its end (false); *said gets it.
    static bool readUntil(const Running& running, std::string_view text, std::string* said) {
        char buffer[4096];
        while (text.empty() || said->find(text) == std::string::npos) {
            const ssize_t got = read(running.out, buffer, sizeof buffer);
            if (got <= 0) return false;
            said->append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Reads the rest of what it says into *said and waits for its end: its exit status, or -1.
    static int finish(const Running& running, std::string* said) {
        readUntil(running, "", said);
        close(running.out);
        int status = 0;
        if (waitpid(running.pid, &status, 0) != running.pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    std::size_t uploads() const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) count += request.method == "POST";
        return count;
    }
    // How often each request id was uploaded, after the first `since` requests the tracker had.
    std::map<std::string, int> uploadsPerRequest(std::size_t since = 0) const {
        std::map<std::string, int> count;
        const auto requests = server_.requests();
        for (std::size_t i = since; i < requests.size(); ++i)
            if (requests[i].method == "POST") ++count[requests[i].header("-x-fc-requestid").value_or("")];
        return count;
    }
    std::size_t issuesOfType(const std::string& type) const {
        const auto issues = tracker_.issues();
        return static_cast<std::size_t>(std::count_if(issues.begin(), issues.end(),
                                                      [&](const auto& issue) { return issue.type == type; }));
    }
    // How many of the tracker's issues have that summary.
    std::size_t issuesSummed(const std::string& summary) const {
        const auto issues = tracker_.issues();
        return static_cast<std::size_t>(std::count_if(
            issues.begin(), issues.end(), [&](const auto& issue) { return issue.summary == summary; }));
    }
    std::string queueListing() {
        std::string listing;
        EXPECT_EQ(feedback({"queue"}, &listing), 0);
        return listing;
    }

    testsupport::TempHome home_;
    testsupport::LoopbackHttpServer server_;
    TrackerStub tracker_{server_, "QAX", "k"};
};

// Accented letters and characters of four bytes in UTF-8 go to the tracker as typed, come back in its
// reply, and the inbox keeps the user's own text beside the tracker's.
TEST_F(FCProgramTest, TextOfAnyScriptThroughSendReplyAndInbox) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"premi\xC3\xA8re impression", "r\xC3\xA9ponse \xC3\xA0 la question"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE2\x82\xAC 3"},
        {"emoji \xF0\x9F\x98\x80 clef \xF0\x9D\x84\x9E", "\xF0\x9F\x91\x8D merci"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [text, reply] = cases[i];
        SCOPED_TRACE(text);
        std::string sent;
        ASSERT_EQ(feedback({"send", text}, &sent), 0);
        EXPECT_EQ(sent.rfind("Thank You: Your feedback about QAX has been received.\n", 0), 0u) << sent;
        const auto issues = tracker_.issues();
        ASSERT_EQ(issues.size(), i + 1);
        EXPECT_EQ(issues[i].summary, text);
        EXPECT_EQ(issues[i].description, text);
        ASSERT_TRUE(tracker_.addComment(issues[i].key, reply));
        std::string inbox;
        EXPECT_EQ(feedback({"inbox"}, &inbox), 0);
        EXPECT_NE(inbox.find(issues[i].key + "  " + text + "\n"), std::string::npos) << inbox;
        EXPECT_NE(inbox.find(": " + reply + "\n"), std::string::npos) << inbox;
    }
    EXPECT_TRUE(tracker_.problems().empty());
}

// The tracker's words reach the terminal without the characters that drive it: a reply holding
// escapes that would retitle the window, clear the screen, ring the bell or forge a line is printed as
// plain text, its letters kept.
TEST_F(FCProgramTest, InboxPrintsTheTrackersTextWithoutControlCharacters) {
    ASSERT_EQ(feedback({"send", "the wheel sticks"}), 0);
    ASSERT_TRUE(tracker_.addComment(tracker_.issues().at(0).key,
                                    "\x1B]0;owned\x07\x1B[2J\x1B[Hr\xC3\xA9ponse\r\nQAX-9  forged\xC2\x9B"));
    std::string inbox;
    EXPECT_EQ(feedback({"inbox"}, &inbox), 0);
    EXPECT_NE(inbox.find(": ]0;owned[2J[Hr\xC3\xA9ponseQAX-9  forged\n"), std::string::npos) << inbox;
    for (const char control : {'\x1B', '\x07', '\r'}) EXPECT_EQ(inbox.find(control), std::string::npos);
}

// The outbox's files are a person's to replace too: what queue prints of an item is plain text.
TEST_F(FCProgramTest, QueuePrintsTheOutboxsTextWithoutControlCharacters) {
    const auto outbox = platform::Folders::applicationSupport() / "FC";
    std::filesystem::create_directories(outbox);
    const std::string id = "fc-0A1B2C3D-0000-4000-8000-000000000000";
    const FCQueueItem item(id,
                           "\x1B]0;owned\x07"
                           "CREATE\x1B[2J\r\n",
                           {}, std::nullopt);
    ASSERT_TRUE(FCRequestQueue::outboxAt(outbox).write(id + ".plist", *item.archive()));
    const platform::Value::Dictionary entry{{"sentStatus", platform::Value(0)},
                                            {"numAttempts", platform::Value(0)}};
    ASSERT_TRUE(platform::writePropertyListFile(outbox / "FCQueueIndex.plist",
                                                platform::Value(platform::Value::Dictionary{{id, entry}})));
    const auto listing = queueListing();
    EXPECT_NE(listing.find(id + "  ]0;ownedCREATE[2J  queued, 0 attempts\n"), std::string::npos) << listing;
}

// Whatever the tracker answers, send and inbox end, the item stays in the outbox as due (never
// "sending"), and it reaches the tracker once the tracker is well again.
TEST_F(FCProgramTest, EveryFaultEndsTheProgramWithNothingLostOrStuck) {
    const std::vector<std::pair<const char*, TrackerStub::Fault>> faults = {
        {"500", TrackerStub::Fault::ServerError},
        {"reset", TrackerStub::Fault::Reset},
        {"html", TrackerStub::Fault::Html},
        {"null", TrackerStub::Fault::Null},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        tracker_.setFault(fault);
        const std::string text = std::string("while the tracker answers ") + name;
        std::string printed;
        EXPECT_EQ(feedback({"send", text}, &printed), 1);
        EXPECT_EQ(printed, "queued: the tracker did not take it yet; it goes with the next flush\n");
        auto listing = queueListing();
        EXPECT_NE(listing.find("failed, due again, 1 attempts"), std::string::npos) << listing;
        // The local issue makes inbox ask the tracker, which answers with the same fault.
        EXPECT_EQ(feedback({"inbox"}, &printed), 1);
        EXPECT_NE(printed.find(text), std::string::npos) << "the user's own issue is listed\n" << printed;
        listing = queueListing();
        EXPECT_EQ(listing.find("sending"), std::string::npos) << listing;
        EXPECT_NE(listing.find("failed, due again"), std::string::npos) << listing;

        tracker_.setFault(TrackerStub::Fault::None);
        EXPECT_EQ(feedback({"send", std::string("after ") + name}), 0);
        EXPECT_EQ(queueListing(), "nothing queued\n");
        const auto issues = tracker_.issues();
        EXPECT_TRUE(std::any_of(issues.begin(), issues.end(),
                                [&](const auto& issue) { return issue.summary == text; }));
    }
}

// A tracker that takes an upload and answers it late: send, and inbox whose ping's answer starts the
// upload of an item left in the outbox, wait for that answer, so the item is delivered once and
// leaves the outbox (an upload cut short after the tracker took it would be sent again).
TEST_F(FCProgramTest, ASlowTrackerIsWaitedForAndGetsEachItemOnce) {
    for (const std::string command : {"send", "inbox"}) {
        SCOPED_TRACE(command);
        const std::string text = "late answer to " + command;
        std::vector<std::string> arguments = {command};
        if (command == "send") {
            arguments.push_back(text);
        } else {
            tracker_.setFault(TrackerStub::Fault::ServerError);
            EXPECT_EQ(feedback({"send", text}), 1);
        }
        const auto gate = std::make_shared<testsupport::ResponseGate>();
        tracker_.setFault(TrackerStub::Fault::Slow, gate);
        // The answer is let go once the tracker holds the upload, while the program waits for it.
        std::thread tracker([&] {
            EXPECT_TRUE(tracker_.waitUntilHeld());
            gate->release();
        });
        std::string printed;
        EXPECT_EQ(feedback(arguments, &printed), 0) << printed;
        tracker.join();
        tracker_.setFault(TrackerStub::Fault::None);
        EXPECT_NE(printed.find(text), std::string::npos) << printed;
        EXPECT_EQ(queueListing(), "nothing queued\n");
        const auto issues = tracker_.issues();
        EXPECT_EQ(std::count_if(issues.begin(), issues.end(),
                                [&](const auto& issue) { return issue.summary == text; }),
                  1);
    }
}

// Text that is not UTF-8 is refused at the door: an item the tracker could never read would wait
// in the outbox for ever. Nothing is queued, and the next send goes as usual.
TEST_F(FCProgramTest, TextThatIsNotUtf8IsRefusedAtTheDoor) {
    for (const std::string text : {"caf\xE9", "\xFF\xFE", "cut \xE2\x82", "\xC0\xAF overlong"}) {
        std::string printed;
        EXPECT_EQ(feedbackWithErrors({"send", text}, &printed), 2);
        EXPECT_EQ(printed, "feedback: the text is not UTF-8; nothing was queued\n");
    }
    EXPECT_EQ(queueListing(), "nothing queued\n");
    EXPECT_EQ(feedback({"send", "caf\xC3\xA9"}), 0);
    ASSERT_EQ(tracker_.issues().size(), 1u);
    EXPECT_EQ(tracker_.issues()[0].description, "caf\xC3\xA9");
}

// An item the tracker refuses for good is set aside at once and listed as such; it is never sent
// again and never counts against the sends after it, which once all exited 1 from then on.
TEST_F(FCProgramTest, AnItemTheTrackerRefusesIsSetAsideAndBlocksNothing) {
    tracker_.setFault(TrackerStub::Fault::Refused);
    std::string printed;
    EXPECT_EQ(feedbackWithErrors({"send", "refused"}, &printed), 1);
    // After the client's log line of it.
    EXPECT_TRUE(printed.ends_with(
        "\nfeedback: the tracker refused it (status 400); it is set aside (see feedback queue)\n"))
        << printed;
    const std::string setAside = "CREATE  set aside: the tracker refused it (status 400), 1 attempts\n";
    EXPECT_NE(queueListing().find(setAside), std::string::npos) << queueListing();

    tracker_.setFault(TrackerStub::Fault::None);
    for (const std::string text : {"taken", "taken too"}) {
        EXPECT_EQ(feedback({"send", text}, &printed), 0);
        EXPECT_EQ(printed.rfind("Thank You: Your feedback about QAX has been received.\n", 0), 0u) << printed;
    }
    // The inbox's ping flushes the outbox too: the refused item stays where it is.
    EXPECT_EQ(feedback({"inbox"}), 0);
    EXPECT_EQ(uploads(), 3u);
    ASSERT_EQ(tracker_.issues().size(), 2u);
    const std::string listing = queueListing();
    EXPECT_NE(listing.find(setAside), std::string::npos) << listing;
    EXPECT_TRUE(listing.ends_with("\nfeedback retry sends the items set aside again\n")) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2);

    // Sent again when asked: the tracker takes it now, and it leaves the outbox.
    EXPECT_EQ(feedback({"retry"}, &printed), 0);
    EXPECT_EQ(printed, "sent: 1 item\n");
    EXPECT_EQ(queueListing(), "nothing queued\n");
    ASSERT_EQ(tracker_.issues().size(), 3u);
    EXPECT_EQ(tracker_.issues().back().summary, "refused");
}

// Feedback the outbox cannot keep is refused in one line and never thanked: a queue folder that is a
// plain file, a full disk, attachments past what one item holds though each is within its own limit
// (four of 16 MB, which once were thanked for and dropped unsent). Nothing reaches the tracker or
// stays half-queued, and once the outbox can keep it the same send goes.
TEST_F(FCProgramTest, FeedbackTheOutboxCannotKeepIsRefusedNotThanked) {
    const auto folder = platform::Folders::applicationSupport() / "FC";
    std::vector<std::string> big = {"send", "big"};
    for (int i = 0; i < 4; ++i) {
        const auto file = home_.path() / ("picture-" + std::to_string(i) + ".png");
        std::ofstream(file).close();
        std::filesystem::resize_file(file, 16u << 20);
        big.insert(big.end(), {"--attach", file.string()});
    }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool fullDisk;
        std::string said;  // the end of what it says
    };
    const Case cases[] = {
        {"a queue folder that is a file",
         {"send", "lost words"},
         false,
         ": Not a directory; nothing was queued or sent\n"},
        {"a full disk", {"send", "lost words"}, true, ": File too large; nothing was queued or sent\n"},
        {"four attachments of 16 MB", big, false,
         "\nfeedback: the attachments come to more than the 63 MB one item may hold; nothing was queued\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        if (c.name == cases[0].name) std::ofstream(folder) << "not a folder";
        std::string printed;
        EXPECT_EQ(c.fullDisk ? feedbackOnAFullDisk(c.arguments, &printed)
                             : feedbackWithErrors(c.arguments, &printed),
                  1);
        EXPECT_TRUE(("\n" + printed).ends_with(c.said)) << printed;
        EXPECT_EQ(printed.find("Thank You"), std::string::npos) << printed;
        EXPECT_EQ(uploads(), 0u);
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(queueListing(), "nothing queued\n");
    EXPECT_EQ(feedback({"send", "lost words"}), 0);
    ASSERT_EQ(tracker_.issues().size(), 1u);
}

// A refusal of the project or the API key refuses who sends, not what is sent: the item waits (it is
// never set aside, and no attempt counts against it), the program says which settings to mend, and
// once they are right retry sends it.
TEST_F(FCProgramTest, ItemsRefusedForTheirCredentialsWaitAndGoOnceTheyAreRight) {
    for (const std::string setting : {"QV_FEEDBACK_API_KEY=wrong", "QV_FEEDBACK_PROJECT=Other"}) {
        SCOPED_TRACE(setting);
        std::string printed;
        EXPECT_EQ(feedbackWithErrors({"send", setting}, &printed, "/dev/null", "export " + setting + ";"), 1);
        EXPECT_TRUE(printed.ends_with(
            "\nfeedback: the tracker refused the project or API key (status 400); the feedback waits in the "
            "outbox: set QV_FEEDBACK_PROJECT and QV_FEEDBACK_API_KEY right, then run feedback retry\n"))
            << printed;
    }
    const std::string listing = queueListing();
    const std::string waiting =
        "CREATE  waiting: the tracker refused the project or API key (status 400), 0 attempts\n";
    EXPECT_NE(listing.find(waiting), std::string::npos) << listing;
    EXPECT_NE(listing.find(waiting, listing.find(waiting) + 1), std::string::npos) << listing;
    EXPECT_TRUE(tracker_.issues().empty());

    std::string printed;
    EXPECT_EQ(feedback({"retry"}, &printed), 0);
    EXPECT_EQ(printed, "sent: 2 items\n");
    EXPECT_EQ(queueListing(), "nothing queued\n");
    EXPECT_EQ(tracker_.issues().size(), 2u);
}

// On a full disk a crash report is never lost: one the outbox cannot keep stays in the crash cache,
// and one the crash left stays where the crash left it when it cannot be copied into the cache; the
// command says so in one line and exits 1. With room again, the next run sends it, once.
TEST_F(FCProgramTest, OnAFullDiskACrashReportIsKeptForTheNextTime) {
    const auto report = crash::ReportBuilder().bytes();
    const auto leave = [&](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(report.data()), static_cast<std::streamsize>(report.size()));
    };
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> file;
        std::string said;
    };
    const Case cases[] = {
        {"in the crash cache", [] { return platform::Folders::caches() / "crashes" / "700000000"; },
         ": File too large; the crash report stays in "},
        {"left by the crash",
         [] { return crash::CrashReporter(platform::Bundle::mainBundle()).crashReportPath(); },
         " into the crash cache: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;  // a new installation: no answer remembered
        const auto file = c.file();
        leave(file);
        const auto issuesBefore = tracker_.issues().size();
        std::string printed;
        EXPECT_EQ(feedbackOnAFullDisk({"crashes"}, &printed, "yes\n"), 1);
        EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
        EXPECT_TRUE(std::filesystem::exists(file)) << printed;
        EXPECT_EQ(tracker_.issues().size(), issuesBefore);

        EXPECT_EQ(feedback({"crashes"}, nullptr, "yes\n"), 0);
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_EQ(tracker_.issues().size(), issuesBefore + 1);
        EXPECT_EQ(tracker_.issues().back().type, "Crash");
        EXPECT_EQ(feedback({"crashes"}, nullptr, "yes\n"), 0);
        EXPECT_EQ(tracker_.issues().size(), issuesBefore + 1);
    }
}

// A send cut short by Ctrl-C (SIGINT) or SIGTERM while the tracker holds its upload ends at once and
// puts its item back as waiting, never "sending"; the next send delivers both, once each (the tracker
// answers an upload it has seen with the issue it made).
TEST_F(FCProgramTest, ASendCutShortLeavesItsItemWaiting) {
    const auto pidFile = home_.path() / "feedback.pid";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const auto gate = std::make_shared<testsupport::ResponseGate>();
        tracker_.setFault(TrackerStub::Fault::Slow, gate);
        std::string printed;
        int status = -1;
        std::thread sending([&] { status = feedbackWithErrors({"send", "cut short"}, &printed, pidFile); });
        EXPECT_TRUE(tracker_.waitUntilHeld());
        std::ifstream pid(pidFile);
        pid_t sender = 0;
        EXPECT_TRUE(pid >> sender);
        if (sender > 0) kill(sender, signal);
        sending.join();
        gate->release();
        EXPECT_EQ(status, 128 + signal);
        EXPECT_EQ(printed, "feedback: stopped; what was on its way goes with the next flush\n");
        const std::string listing = queueListing();
        EXPECT_EQ(listing.find("sending"), std::string::npos) << listing;
        EXPECT_NE(listing.find("CREATE  queued, 0 attempts\n"), std::string::npos) << listing;
    }
    tracker_.setFault(TrackerStub::Fault::None);
    EXPECT_EQ(feedback({"send", "after"}), 0);
    EXPECT_EQ(queueListing(), "nothing queued\n");
    EXPECT_EQ(tracker_.issues().size(), 3u);
}

// What each answer to the crash question does with the report left by an earlier crash: Yes and
// Always send it and empty the cache, No deletes it, anything else (or no answer) keeps it for the
// next time.
TEST_F(FCProgramTest, AnswersToTheCrashQuestion) {
    enum Outcome { Sent, Deleted, Kept };
    struct Case {
        std::optional<std::string> input;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"y\n", Sent},     {"yes\n", Sent},  {"Oui\n", Sent}, {"1\n", Sent},     {"2\n", Sent},
        {"no\n", Deleted}, {"0\n", Deleted}, {"\n", Kept},    {"maybe\n", Kept}, {std::nullopt, Kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.value_or("(end of input)"));
        testsupport::TempHome home;  // a new installation: no answer remembered
        const auto cache = platform::Folders::caches() / "crashes";
        std::filesystem::create_directories(cache);
        const auto report = crash::ReportBuilder().bytes();
        std::ofstream(cache / "700000000", std::ios::binary)
            .write(reinterpret_cast<const char*>(report.data()), static_cast<std::streamsize>(report.size()));
        const auto issuesBefore = tracker_.issues().size();

        EXPECT_EQ(feedback({"crashes"}, nullptr, c.input), 0);
        const bool cached = std::filesystem::exists(cache / "700000000");
        const auto issues = tracker_.issues();
        switch (c.outcome) {
            case Sent:
                EXPECT_FALSE(cached);
                ASSERT_EQ(issues.size(), issuesBefore + 1);
                EXPECT_EQ(issues.back().type, "Crash");
                break;
            case Deleted:
                EXPECT_FALSE(cached);
                EXPECT_EQ(issues.size(), issuesBefore);
                break;
            case Kept:
                EXPECT_TRUE(cached);
                EXPECT_EQ(issues.size(), issuesBefore);
                break;
        }
    }
}

// The outbox's lock, which another process keeps (one stopped mid-save, here the test itself), holds up
// no listing of the outbox; a send waits for it and says what it waits for, and Ctrl-C or SIGTERM end
// that wait at once, with the signal's status. What the person typed is not lost: it is kept in the
// outbox, said so, and queued by the first run that finds the outbox free; each goes once.
TEST_F(FCProgramTest, AWaitForTheOutboxSaysSoAndEndsOnASignal) {
    const auto outbox = platform::Folders::applicationSupport() / "FC";
    std::filesystem::create_directories(outbox);
    const int holder = open(outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::string listing;
    EXPECT_EQ(feedbackWithErrors({"queue"}, &listing), 0);
    EXPECT_EQ(listing, "nothing queued\n");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Running running = start({"send", "while the outbox is held"});
        std::string said;
        EXPECT_TRUE(readUntil(running, "waiting for the outbox " + outbox.string(), &said)) << said;
        kill(running.pid, signal);
        EXPECT_EQ(finish(running, &said), 128 + signal) << said;
        EXPECT_TRUE(
            said.ends_with("\nfeedback: stopped; your feedback is kept in the outbox and is queued once "
                           "no other process holds it\n"))
            << said;
    }
    close(holder);
    const std::string kept = "CREATE  queued, 0 attempts\n";
    listing = queueListing();
    EXPECT_NE(listing.find(kept), std::string::npos) << listing;
    EXPECT_NE(listing.find(kept, listing.find(kept) + 1), std::string::npos) << listing;
    EXPECT_EQ(uploads(), 0u);
    std::string printed;
    EXPECT_EQ(feedback({"retry"}, &printed), 0);
    EXPECT_EQ(printed, "sent: 2 items\n");
    const auto issues = tracker_.issues();
    ASSERT_EQ(issues.size(), 2u);
    for (const auto& issue : issues) EXPECT_EQ(issue.summary, "while the outbox is held");
    EXPECT_EQ(uploads(), 2u);
    EXPECT_EQ(queueListing(), "nothing queued\n");
}

// Processes that meet on one outbox send each item once, and each thanks for its own feedback: two or
// six sends at once over items left waiting, and six on an empty home. The tracker holds every upload
// until as many processes as surely have one are uploading at the same moment, then answers them all.
TEST_F(FCProgramTest, SendsAtOnceUploadEachItemOnce) {
    struct Case {
        int sends;
        int waiting;  // items left in the outbox by a tracker that failed
    };
    for (const Case c : {Case{2, 4}, Case{6, 12}, Case{6, 0}}) {
        SCOPED_TRACE(std::to_string(c.sends) + " sends over " + std::to_string(c.waiting) + " waiting");
        testsupport::TempHome home;
        const std::string tag = std::to_string(c.sends) + "/" + std::to_string(c.waiting);
        tracker_.setFault(TrackerStub::Fault::ServerError);
        for (int i = 0; i < c.waiting; ++i)
            EXPECT_EQ(feedback({"send", "waiting " + std::to_string(i) + " " + tag}), 1);
        const auto gate = std::make_shared<testsupport::ResponseGate>();
        tracker_.setFault(TrackerStub::Fault::Slow, gate);
        const auto before = server_.requestCount();
        std::vector<Running> sends;
        for (int i = 0; i < c.sends; ++i)
            sends.push_back(start({"send", "at once " + std::to_string(i) + " " + tag}));
        // Each process claims a few items and uploads one at a time: those with a claim hold one upload.
        const auto items = static_cast<std::size_t>(c.sends + c.waiting);
        const auto atOnce = FCRequestQueue::kUploadsAtOnce;
        EXPECT_TRUE(tracker_.waitUntilHeld(std::min<std::size_t>(c.sends, (items + atOnce - 1) / atOnce)));
        gate->release();
        for (const auto& send : sends) {
            std::string said;
            EXPECT_EQ(finish(send, &said), 0) << said;
            EXPECT_NE(said.find("Thank You: "), std::string::npos) << said;
        }
        tracker_.setFault(TrackerStub::Fault::None);
        for (int i = 0; i < c.waiting; ++i)
            EXPECT_EQ(issuesSummed("waiting " + std::to_string(i) + " " + tag), 1u);
        for (int i = 0; i < c.sends; ++i)
            EXPECT_EQ(issuesSummed("at once " + std::to_string(i) + " " + tag), 1u);
        EXPECT_EQ(queueListing(), "nothing queued\n");
        const auto uploaded = uploadsPerRequest(before);
        EXPECT_EQ(uploaded.size(), items);
        for (const auto& [requestId, count] : uploaded)
            if (count > 1 || requestId.empty())
                ADD_FAILURE() << requestId << " uploaded " << count << " times";
    }
    EXPECT_TRUE(tracker_.problems().empty());
}

// A send killed at any step of queuing its item or of the flush (claimed, its state saved, the tracker's
// answer in, the item's file gone, the index saved) loses nothing and files nothing twice: the next run
// sends what the tracker did not take, once, never calls an item "not sent", and lists nothing as
// waiting or sending afterwards. An upload the tracker took before the kill may go once more under the
// same request id, which the tracker folds.
TEST_F(FCProgramTest, AKillAtAnyStepOfAFlushLosesNothingAndFilesNothingTwice) {
    struct Step {
        std::string name;  // the kill point, and the time it is reached
        int uploads;       // the most any item goes once the tracker is well: 2 once one may be under way
    };
    const Step steps[] = {
        {"queue.added", 1},         {"queue.index-saved", 1}, {"queue.claimed", 1},
        {"queue.index-saved:2", 1}, {"queue.answered", 2},    {"queue.answered:2", 2},
        {"queue.removed", 2},       {"queue.removed:2", 2},   {"queue.index-saved:4", 2},
    };
    for (const auto& [step, most] : steps) {
        SCOPED_TRACE(step);
        testsupport::TempHome home;
        tracker_.setFault(TrackerStub::Fault::ServerError);
        const std::vector<std::string> texts = {"left before " + step, "also left before " + step,
                                                "killed at " + step};
        for (std::size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_EQ(feedback({"send", texts[i]}), 1);
        tracker_.setFault(TrackerStub::Fault::None);
        const auto before = server_.requestCount();
        std::string printed;
        EXPECT_EQ(feedbackWithErrors({"send", texts.back()}, &printed, "/dev/null",
                                     "export QV_KILL_AT=" + step + ";"),
                  -1)
            << printed;
        const std::string listing = queueListing();
        EXPECT_EQ(listing.find("  sending"), std::string::npos) << listing;
        EXPECT_EQ(feedbackWithErrors({"retry"}, &printed), 0) << printed;
        EXPECT_EQ(printed.find("not sent"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("feedback: error"), std::string::npos) << printed;
        for (const auto& text : texts) EXPECT_EQ(issuesSummed(text), 1u) << text;
        EXPECT_EQ(queueListing(), "nothing queued\n");
        // Once the tracker is well, each goes once; only an upload the kill cut off goes again.
        const auto uploaded = uploadsPerRequest(before);
        EXPECT_EQ(uploaded.size(), texts.size());
        for (const auto& [requestId, count] : uploaded) EXPECT_LE(count, most) << requestId;
    }
    EXPECT_TRUE(tracker_.problems().empty());
}

// `feedback crashes` killed at any step of taking a crash in (copied into the cache but the live report
// not yet removed, queued but not yet removed from the cache, uploaded but the answer not handled, sent
// but the index not saved) files the crash once at the next runs, never twice and never lost. Killed
// while it decodes the report, it cannot tell that from the decoder crashing on it: the report is kept
// aside, never decoded or sent again, and not lost.
TEST_F(FCProgramTest, AKillAtAnyStepOfTakingACrashFilesItOnce) {
    struct Step {
        const char* name;
        std::size_t filed;  // crash issues the tracker has in the end
    };
    const Step steps[] = {{"crash.copied", 1},
                          {"crash.queued", 1},
                          {"queue.answered", 1},
                          {"queue.removed", 1},
                          {"crash.decoding", 0}};
    std::uint64_t crashTime = 1700000000;
    for (const auto& [step, filed] : steps) {
        SCOPED_TRACE(step);
        testsupport::TempHome home;
        const auto live = crash::CrashReporter(platform::Bundle::mainBundle()).crashReportPath();
        std::filesystem::create_directories(live.parent_path());
        crash::ReportBuilder report;
        report.system.timestamp = ++crashTime;  // a crash of its own
        const auto bytes = report.bytes();
        std::ofstream(live, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto crashesBefore = issuesOfType("Crash");
        std::string printed;
        EXPECT_NE(feedbackWithErrors({"crashes"}, &printed, "/dev/null",
                                     "export QV_KILL_AT=" + std::string(step) + "; echo yes |"),
                  0)
            << printed;
        EXPECT_EQ(printed.find("no crash reports"), std::string::npos) << "killed: " << printed;
        for (const char* command : {"crashes", "crashes", "retry"}) {
            EXPECT_EQ(feedback({command}, &printed, "yes\n"), 0) << command << ": " << printed;
            EXPECT_EQ(printed.find("not sent"), std::string::npos) << printed;
        }
        EXPECT_EQ(issuesOfType("Crash") - crashesBefore, filed);
        EXPECT_FALSE(std::filesystem::exists(live));
        for (const auto& file : std::filesystem::directory_iterator(platform::Folders::caches() / "crashes"))
            EXPECT_TRUE(filed == 0 && file.path().extension() == ".undecoded") << file.path();
        EXPECT_EQ(queueListing(), "nothing queued\n");
    }
}

// An inbox that cannot be read now is said so in one line and the command fails; it is never "no
// issues". While another process holds its database the wait says so in one line once a person would
// notice it, naming the inbox, and ends at its bound. Something else than a file standing at its name (a
// folder) is set aside whole, said, and a new inbox is read in its place.
TEST_F(FCProgramTest, AnInboxThatCannotBeReadIsSaidNeverEmpty) {
    ASSERT_EQ(feedback({"send", "kept in the inbox"}), 0);
    const auto inbox = platform::Folders::applicationSupport() / "FC" / "issues.db";
    const std::string said = "feedback: could not read the inbox " + inbox.string();
    auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    {
        SQDatabase holder(inbox);
        ASSERT_TRUE(holder.open());
        ASSERT_TRUE(holder.beginTransaction());
        std::string printed;
        EXPECT_EQ(feedbackWithErrors({"inbox"}, &printed), 1);
        EXPECT_NE(printed.find(said + ": database is locked"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("no issues"), std::string::npos) << printed;
        EXPECT_EQ(count(printed, "feedback: warning: waiting for the inbox " + inbox.string() +
                                     ", which another process holds locked (at most 8 s)\n"),
                  1u)
            << printed;
        // The wait, then what it came to: another process holding the inbox is no error of ours.
        EXPECT_EQ(count(printed, "\n"), 2u) << printed;
        EXPECT_EQ(printed.find("feedback: error"), std::string::npos) << printed;
    }
    const auto kept = inbox.parent_path() / "kept.db";
    std::filesystem::rename(inbox, kept);
    std::filesystem::create_directory(inbox);
    std::string printed;
    EXPECT_EQ(feedbackWithErrors({"inbox"}, &printed), 0);
    EXPECT_NE(printed.find("feedback: warning: the inbox: " + inbox.string() +
                           " was a folder, never followed or written: it is kept as " + inbox.string() +
                           ".damaged\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("no issues"), std::string::npos) << printed;
    EXPECT_TRUE(std::filesystem::is_directory(inbox.string() + ".damaged"));
    std::filesystem::remove(inbox);
    std::filesystem::rename(kept, inbox);
    EXPECT_EQ(feedback({"inbox"}, &printed), 0);
    EXPECT_NE(printed.find("kept in the inbox"), std::string::npos) << printed;
}

// A listing of a long outbox ends on SIGTERM with the signal's status, however far it got, even while
// its output waits for a reader.
TEST_F(FCProgramTest, AListingEndsOnASignal) {
    const auto outbox = platform::Folders::applicationSupport() / "FC";
    std::filesystem::create_directories(outbox);
    std::string index = "<plist><dict>";
    for (int i = 0; i < 5000; ++i)
        index +=
            "<key>fc-" + std::to_string(10000000 + i) +
            "</key><dict><key>sentStatus</key><integer>0</integer><key>numAttempts</key><integer>0</integer>"
            "</dict>";
    std::ofstream(outbox / "FCQueueIndex.plist") << index << "</dict></plist>";
    // Their files: an entry without one is an item sent, which the listing leaves out.
    for (int i = 0; i < 5000; ++i) std::ofstream(outbox / ("fc-" + std::to_string(10000000 + i) + ".plist"));
    const Running running = start({"queue"});
    std::string said;
    EXPECT_TRUE(readUntil(running, "fc-10000000", &said)) << said;
    kill(running.pid, SIGTERM);
    EXPECT_EQ(finish(running, &said), 128 + SIGTERM)
        << said.substr(said.size() - std::min<std::size_t>(said.size(), 300));
    EXPECT_TRUE(said.ends_with("\nfeedback: stopped; what was on its way goes with the next flush\n"));
    EXPECT_EQ(said.find("fc-10004999"), std::string::npos) << "the listing ran on";
}

// The crash question reads one line of a bounded length: an answer that never ends (/dev/zero) or one
// far too long is no answer, and the report is kept for the next time; so it is when SIGTERM ends the
// wait for an answer that does not come.
TEST_F(FCProgramTest, TheCrashQuestionReadsABoundedLine) {
    const auto cache = platform::Folders::caches() / "crashes";
    std::filesystem::create_directories(cache);
    const auto report = crash::ReportBuilder().bytes();
    std::ofstream(cache / "700000000", std::ios::binary)
        .write(reinterpret_cast<const char*>(report.data()), static_cast<std::streamsize>(report.size()));
    const auto tooLong = home_.path() / "too-long";
    std::ofstream(tooLong) << std::string(5000, 'y') << "\nyes\n";
    for (const std::string& input : {std::string("/dev/zero"), tooLong.string()}) {
        SCOPED_TRACE(input);
        const Running running = start({"crashes"}, input.c_str());
        std::string said;
        EXPECT_EQ(finish(running, &said), 0) << said;
        EXPECT_NE(said.find("no answer: asked again next time"), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(cache / "700000000"));
    }
    // An answer that does not come (a terminal no one types on) is no wait a signal cannot end.
    const auto fifo = home_.path() / "terminal";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int typist = open(fifo.c_str(), O_RDWR);
    const Running running = start({"crashes"}, fifo.c_str());
    std::string said;
    EXPECT_TRUE(readUntil(running, "? ", &said)) << said;
    kill(running.pid, SIGTERM);
    EXPECT_EQ(finish(running, &said), 128 + SIGTERM) << said;
    close(typist);
    EXPECT_TRUE(std::filesystem::exists(cache / "700000000"));
    EXPECT_TRUE(tracker_.issues().empty());
}

// The tracker took the feedback but the inbox's file cannot record it (it may not grow, as on a full
// disk): the thanks are true, and the program says in one line that its replies will not show here.
TEST_F(FCProgramTest, SentButNotRecordedInTheInboxIsSaid) {
    ASSERT_EQ(feedback({"inbox"}), 0);  // makes the inbox's file
    const auto inbox = platform::Folders::applicationSupport() / "FC" / "issues.db";
    const auto size = std::filesystem::file_size(inbox);
    std::string printed;
    // A short summary and a description that needs pages the file has not got; the queue's own files fit.
    EXPECT_EQ(feedbackWithErrors({"send", "short\n" + std::string(6000, 'x')}, &printed, "/dev/null",
                                 "ulimit -f " + std::to_string(size / 512) + ";"),
              0)
        << printed;
    EXPECT_NE(printed.find("Thank You"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\nfeedback: sent, but its replies will not be seen here: the inbox " +
                           inbox.string() + " could not record it: "),
              std::string::npos)
        << printed;
    ASSERT_EQ(tracker_.issues().size(), 1u);
    EXPECT_EQ(queueListing(), "nothing queued\n");
}

}  // namespace
