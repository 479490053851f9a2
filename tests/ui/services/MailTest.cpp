// The mail sheet and the sharing sheet write what a person sends into the outbox: an .eml read back
// here by a small reader of its own (headers unfolded, encoded words and the base64 body decoded),
// with its attachments as parts, a draft, a cancel that writes nothing, an outbox that cannot be
// written (result 3), fields with line breaks refused; an HTML body as the sheet shows it; posts with
// and without an account. The sheet's own reader of drafts, and what the person typed kept as a draft
// and brought back. In a window session on an X server of the test's own, the hand-over to a stand-in
// xdg-email that answers only when the test lets it. The sheet filled by a person in qax:
// tests/app/QaxScenarioTest.cpp.
#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/Text.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/Strangers.h"
#include "support/TempHome.h"
#include "support/ui/DesktopStandIn.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/XvfbSupport.h"
#include "ui/Render.h"
#include "ui/controls/Button.h"
#include "ui/controls/Keyboard.h"
#include "ui/present/Application.h"
#include "ui/services/MailComposeViewController.h"
#include "ui/services/MailMessage.h"
#include "ui/services/Outbox.h"
#include "ui/services/TweetComposeViewController.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

struct ReadMessage {
    std::map<std::string, std::string> headers;  // unfolded, encoded words decoded
    std::string body;                            // decoded
    bool crlfOnly = true;
};

std::string decodeWords(const std::string& value) {
    std::string out, rest = value;
    while (true) {
        const size_t start = rest.find("=?UTF-8?B?");
        if (start == std::string::npos) return out + rest;
        const size_t end = rest.find("?=", start + 10);
        // Blanks between two encoded words belong to neither.
        std::string before = rest.substr(0, start);
        if (before.find_first_not_of(' ') != std::string::npos || out.empty()) out += before;
        auto bytes = platform::base64Decode(rest.substr(start + 10, end - start - 10));
        out.append(bytes.begin(), bytes.end());
        rest = rest.substr(end + 2);
    }
}

ReadMessage readEml(const fs::path& path) {
    const std::string text = platform::readWholeFile(path).value();
    ReadMessage message;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) message.crlfOnly = false;
    const size_t split = text.find("\r\n\r\n");
    std::string head = text.substr(0, split);
    std::string unfolded;
    for (size_t i = 0; i < head.size(); ++i) {
        if (head.compare(i, 3, "\r\n ") == 0) {
            i += 2;
            continue;
        }
        unfolded += head[i];
    }
    size_t pos = 0;
    while (pos <= unfolded.size()) {
        size_t end = unfolded.find("\r\n", pos);
        if (end == std::string::npos) end = unfolded.size();
        const std::string line = unfolded.substr(pos, end - pos);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            message.headers[line.substr(0, colon)] = decodeWords(line.substr(colon + 2));
        pos = end + 2;
    }
    auto body = platform::base64Decode(text.substr(split + 4));
    message.body.assign(body.begin(), body.end());
    return message;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

struct MailRecorder : MailComposeViewControllerDelegate {
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result,
                                        const platform::Error* error) override {
        results.push_back(static_cast<int>(result));
        hadError = error != nullptr;
    }
    void mailComposeControllerDidCloseWhileHandingOver(MailComposeViewController&) override { ++closed; }
    std::vector<int> results;
    bool hadError = false;
    int closed = 0;  // times the sheet asked to go while the mail program had the message
};

class MailTest : public uitest::UiTest {
protected:
    void TearDown() override {
        TweetComposeViewController::setAccount("");
        TweetComposeViewController::setAvailable(true);
        UiTest::TearDown();
    }
    testsupport::TempHome home_;
};

TEST_F(MailTest, SentMailIsAMimeFileThatReadsBackAsWritten) {
    // A subject long enough for two encoded words, split inside no character.
    const std::string subject = "Conversion : 12 °C font 53,6 °F — résultat envoyé par QAX ✓";
    const std::string body = "<p>Le résultat&nbsp;: <b>53,6 °F</b></p>\nSubject: not a header\r\n";
    ASSERT_TRUE(MailComposeViewController::canSendMail());
    MailComposeViewController mail;
    MailRecorder recorder;
    mail.setMailComposeDelegate(&recorder);
    EXPECT_TRUE(mail.setSubject(subject));
    mail.setMessageBody(body, true);
    EXPECT_TRUE(mail.setToRecipients({"ami@example.org"}));
    mail.send();
    mail.send();  // a second tap does nothing more
    EXPECT_EQ(recorder.results, (std::vector<int>{2}));

    const auto files = filesIn(mailOutboxFolder());
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(mail.writtenFile(), files[0]);
    EXPECT_EQ(files[0].extension(), ".eml");
    struct stat info {};
    ASSERT_EQ(stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const ReadMessage read = readEml(files[0]);
    EXPECT_TRUE(read.crlfOnly);
    EXPECT_EQ(read.headers.at("Subject"), subject);
    EXPECT_EQ(read.body, body);
    EXPECT_EQ(read.headers.at("To"), "ami@example.org");
    EXPECT_EQ(read.headers.at("Content-Type"), "text/html; charset=UTF-8");
    EXPECT_EQ(read.headers.at("Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(read.headers.at("MIME-Version"), "1.0");
    EXPECT_EQ(read.headers.at("Date"), mailDate(platform::Clock::currentDate()));
    EXPECT_EQ(read.headers.at("Message-ID").front(), '<');
    EXPECT_EQ(read.headers.count("From"), 1u);
    EXPECT_EQ(read.headers.size(), 8u) << "no header comes from the body";
    // Every header line is ASCII and no encoded word is longer than 75 characters.
    const std::string raw = platform::readWholeFile(files[0]).value();
    for (unsigned char c : raw) EXPECT_LT(c, 0x80);
    size_t start = 0;
    while ((start = raw.find("=?UTF-8?B?", start)) != std::string::npos) {
        const size_t end = raw.find("?=", start + 10) + 2;
        EXPECT_LE(end - start, 75u);
        start = end;
    }
}

TEST_F(MailTest, DraftsCancelsAndAnOutboxThatCannotBeWritten) {
    MailRecorder recorder;
    {
        MailComposeViewController mail;
        mail.setMailComposeDelegate(&recorder);
        mail.setSubject("Draft");
        mail.saveDraft();
        mail.cancel();
    }
    {
        MailComposeViewController mail;
        mail.setMailComposeDelegate(&recorder);
        mail.cancel();
        mail.send();
    }
    EXPECT_EQ(recorder.results, (std::vector<int>{1, 0}));
    ASSERT_EQ(filesIn(mailDraftsFolder()).size(), 1u);
    EXPECT_EQ(readEml(filesIn(mailDraftsFolder())[0]).headers.at("Subject"), "Draft");
    EXPECT_TRUE(filesIn(mailOutboxFolder()).empty());

    // An outbox that is a file, not a folder: nothing can be sent, and sending fails with 3.
    fs::create_directories(platform::Folders::applicationSupport());
    std::ofstream(mailOutboxFolder()) << "in the way";
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    MailComposeViewController mail;
    mail.setMailComposeDelegate(&recorder);
    mail.setToRecipients({"ami@example.org"});
    mail.send();
    EXPECT_EQ(recorder.results.back(), 3);
    EXPECT_TRUE(recorder.hadError);
    EXPECT_EQ(platform::readWholeFile(mailOutboxFolder()), "in the way");
}

// A message file is the program's own: a link standing at its name, wherever it leads (a person's notes,
// nowhere, a folder), is kept aside and never written through, and a hard link to a person's file is
// replaced, not written into; a FIFO there is refused without waiting on it, as is a folder another
// process holds past its wait. What writes killed midway left in the folder goes at the first write, and
// nothing else does.
TEST_F(MailTest, AMessageFileIsNeverWrittenThroughALink) {
    const fs::path folder = mailOutboxFolder();
    const fs::path person = home_.path() / "person";
    fs::create_directories(person / "folder");
    fs::create_directories(folder);
    const std::string notes = "my notes\n";
    std::ofstream(person / "notes.txt") << notes;
    const std::vector<std::string> stale = {"1700000000-a1b2c3d4.eml.tmp-a1B2c3", ".probe.tmp-Zz9Yy8"};
    const std::vector<std::string> kept = {"photo.jpg.tmp-a1B2c3", "1700000000-a1b2c3d4.eml.tmp-toolong"};
    for (const auto& name : stale) std::ofstream(folder / name) << "half";
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // what stands at the file's path
        bool written;
    };
    const Case cases[] = {
        {"notes.eml", [&](const fs::path& at) { fs::create_symlink(person / "notes.txt", at); }, true},
        {"nowhere.eml", [&](const fs::path& at) { fs::create_symlink(person / "made-by-no-one", at); }, true},
        {"folder.eml", [&](const fs::path& at) { fs::create_symlink(person / "folder", at); }, true},
        {"hard.eml", [&](const fs::path& at) { fs::create_hard_link(person / "notes.txt", at); }, true},
        // Set aside whole as a link is, never opened or waited on.
        {"fifo.eml", [&](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        c.make(file);
        const bool link = fs::is_symlink(file);
        const auto written = writeMessageFile(folder, c.name, "the message");
        ASSERT_EQ(std::holds_alternative<fs::path>(written), c.written);
        if (!c.written) {
            EXPECT_NE(std::get<platform::Error>(written).debugDescription().find("it is a FIFO"),
                      std::string::npos);
            continue;
        }
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_EQ(testsupport::readFile(file), "the message");
        EXPECT_EQ(fs::hard_link_count(file), 1u);
        EXPECT_EQ(fs::is_symlink(folder / (std::string(c.name) + ".damaged")), link);
    }
    EXPECT_TRUE(fs::is_fifo(folder / "fifo.eml.damaged"));
    EXPECT_EQ(platform::readWholeFile(person / "notes.txt"), notes);
    EXPECT_FALSE(fs::exists(person / "made-by-no-one"));
    EXPECT_TRUE(fs::is_empty(person / "folder"));
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;

    const int holder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    platform::FolderLock::setWaitForTesting(std::chrono::milliseconds(0));
    const auto refused = writeNewMessageFile(folder, "eml", "held");
    platform::FolderLock::setWaitForTesting(std::nullopt);
    close(holder);
    ASSERT_TRUE(std::holds_alternative<platform::Error>(refused));
    EXPECT_NE(std::get<platform::Error>(refused).debugDescription().find(
                  "the message folder " + folder.string() + " stayed locked by another process for 0 s"),
              std::string::npos)
        << std::get<platform::Error>(refused).debugDescription();
}

// Drafts are read as they are written: what stands at a draft's name that is no file of ours is set aside
// whole when the drafts are looked at, never followed or waited on, and what it led to stays as it was.
TEST_F(MailTest, ALookAtTheDraftsSetsAsideWhatIsNoDraftOfOurs) {
    const fs::path folder = mailDraftsFolder();
    fs::create_directories(folder);
    const fs::path theirs = home_.path() / "theirs.eml";
    MailMessage mine;
    mine.subject = "a person's own";
    mine.draftPurpose = "result";
    std::ofstream(theirs) << formatMailMessage(mine);
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    for (const auto& stranger : testsupport::strangers()) {
        SCOPED_TRACE(stranger.what);
        if (stranger.needsRoot && geteuid() != 0) continue;
        const fs::path file = folder / "1700000000-a1b2c3d4.eml";
        stranger.put(file, theirs);
        EXPECT_TRUE(draftsOfPurpose("result").empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "1700000000-a1b2c3d4.eml.damaged")));
        fs::remove_all(folder / "1700000000-a1b2c3d4.eml.damaged");
    }
    platform::setLogSink({});
    EXPECT_EQ(testsupport::readFile(theirs), formatMailMessage(mine));
}

TEST_F(MailTest, FieldsThatWouldMakeHeadersAreRefused) {
    MailComposeViewController mail;
    EXPECT_TRUE(mail.setSubject("Fine"));
    for (const char* subject : {"Hi\nBcc: x@y.z", "Hi\rthere", "tab\tbreak"}) {
        EXPECT_FALSE(mail.setSubject(subject)) << subject;
        EXPECT_EQ(mail.subject(), "");
    }
    struct Case {
        std::vector<std::string> to;
        bool taken;
    };
    const std::vector<Case> cases = {
        {{"a@b.c", "d@e"}, true},
        {{"a@b.c", "bad"}, false},
        {{"a@b.c\r\nBcc: x@y"}, false},
        {{"a b@c.d"}, false},
        {{"@b.c"}, false},
        {{"a@"}, false},
        {{"a@b@c"}, false},
        {{"a@b..c"}, false},
        // A name and the address in angle brackets, as an address book writes them.
        {{"Jean Dupont <jean@example.org>", "<a@b.c>"}, true},
        {{"\"Dupont, Jean\" <jean@example.org>", "Zoé Ñandú <zoe@example.org>"}, true},
        {{"Jean Dupont <jean@example.org"}, false},
        {{"Jean Dupont <jean@example.org> x"}, false},
        {{"Jean <Dupont> <jean@example.org>"}, false},
        {{"Je\"an <jean@example.org>"}, false},
        {{"\"Jean <jean@example.org>"}, false},
        {{"Jean\r\nBcc: x@y <jean@example.org>"}, false},
        {{"Jean Dupont <bad>"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mail.setToRecipients(c.to), c.taken) << c.to.back();
        EXPECT_EQ(mail.toRecipients(), c.taken ? c.to : std::vector<std::string>{});
    }
}

TEST_F(MailTest, TheSheetShowsTheFieldsAndItsButtonsEndIt) {
    MailComposeViewController mail;
    MailRecorder recorder;
    mail.setMailComposeDelegate(&recorder);
    mail.setSubject("Conversion");
    mail.setMessageBody("<p>12 km = <b>7.46 mi</b></p>", true);
    mail.setToRecipients({"ami@example.org"});
    auto view = mail.view();
    runFor(0.1);
    Transaction::flush();
    render(*view->layer(), 0, 1).writePNG(uitest::outputPath("services-mail-sheet.png"));
    const std::string dump = dumpTree(*view->layer(), 0);
    for (const char* text : {"\"To:\" value=\"ami@example.org\"", "\"Subject:\" value=\"Conversion\"",
                             "12 km = 7.46 mi", "Save Draft", "button \"Send\""})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
    // Without a recipient Send is off, and a tap on it does nothing.
    mail.setToRecipients({});
    EXPECT_FALSE(mail.canSend());
    EXPECT_NE(dumpTree(*view->layer(), 0).find("button notEnabled \"Send\""), std::string::npos);
    mail.send();
    EXPECT_TRUE(recorder.results.empty());
    EXPECT_TRUE(filesIn(mailOutboxFolder()).empty());
}

// An HTML body shows in the sheet, and goes to a mail program, as the text a person reads.
TEST_F(MailTest, AnHtmlBodyReadsAsItsText) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>1 &lt; 2 &amp; &quot;3&quot;</p><p>Converted with QAX.</p>",
         "1 < 2 & \"3\"\n\nConverted with QAX."},
        {"<p></p><p>Device: iPhone</p>", "Device: iPhone"},
        {"<p>With QAX: <a href=\"https://qax.example.org/\">https://qax.example.org/</a></p>",
         "With QAX: https://qax.example.org/"},
        {"<p>See <a href=\"https://qax.example.org/\">our <b>site</b></a>.</p>",
         "See our site (https://qax.example.org/)."},
        {"<p>Write to <a href=\"mailto:a@b.org\">a@b.org</a></p>", "Write to a@b.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(plainTextOfHtml(c.html), c.text) << c.html;
}

TEST_F(MailTest, AttachmentsAreSentAsPartsAfterTheBody) {
    const std::vector<uint8_t> picture = {0x89, 'P', 'N', 'G', 0, 1, 2, 0xff};
    MailComposeViewController mail;
    MailRecorder recorder;
    mail.setMailComposeDelegate(&recorder);
    mail.setToRecipients({"ami@example.org"});
    EXPECT_TRUE(mail.setCcRecipients({"moi@example.org", "toi@example.org"}));
    mail.setMessageBody("12 km = 7.46 mi", false);
    EXPECT_TRUE(mail.addAttachmentData(picture, "image/png", "relevé 12 km.png"));
    // What is not a MIME type, or not a plain file name, is not attached.
    const struct {
        const char* type;
        const char* name;
    } refused[] = {{"png", "a.png"},    {"image/png\r\nBcc: x@y.z", "a.png"}, {"image/png", ""},
                   {"image/png", ".."}, {"image/png", "../../a.png"},         {"image/png", "a\nb.png"}};
    for (const auto& r : refused)
        EXPECT_FALSE(mail.addAttachmentData({1}, r.type, r.name)) << r.type << r.name;
    ASSERT_EQ(mail.attachments().size(), 1u);
    mail.send();
    ASSERT_EQ(recorder.results, std::vector<int>{2});

    const std::string raw = platform::readWholeFile(mail.writtenFile().value()).value();
    const ReadMessage read = readEml(mail.writtenFile().value());
    EXPECT_EQ(read.headers.at("Cc"), "moi@example.org, toi@example.org");
    EXPECT_EQ(read.headers.at("Content-Type"), "multipart/mixed; boundary=\"=_QAX_part\"");
    // The parts between the boundaries: headers, a blank line, base64.
    std::vector<std::pair<std::string, std::string>> parts;
    for (size_t at = raw.find("--=_QAX_part\r\n"); at != std::string::npos;) {
        const size_t start = at + 14;
        const size_t next = raw.find("--=_QAX_part", start);
        ASSERT_NE(next, std::string::npos);
        const std::string part = raw.substr(start, next - start);
        const size_t split = part.find("\r\n\r\n");
        const auto bytes = platform::base64Decode(part.substr(split + 4));
        parts.emplace_back(part.substr(0, split), std::string(bytes.begin(), bytes.end()));
        at = raw.compare(next, 16, "--=_QAX_part--\r\n") == 0 ? std::string::npos : next;
    }
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0].first.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
    EXPECT_EQ(parts[0].second, "12 km = 7.46 mi");
    EXPECT_NE(parts[1].first.find("Content-Type: image/png"), std::string::npos);
    EXPECT_NE(parts[1].first.find("filename*=UTF-8''relev%C3%A9%2012%20km.png"), std::string::npos)
        << parts[1].first;
    EXPECT_EQ(parts[1].second, std::string(picture.begin(), picture.end()));
}

TEST_F(MailTest, PostsNeedAnAccount) {
    struct Case {
        bool available;
        std::string account;
        bool canSend;
        int result;
    };
    const std::vector<Case> cases = {
        {true, "", false, 0}, {false, "@qax", false, 0}, {true, "@qax", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        TweetComposeViewController::setAvailable(c.available);
        TweetComposeViewController::setAccount(c.account);
        EXPECT_EQ(TweetComposeViewController::canSendTweet(), c.canSend);
        TweetComposeViewController post;
        std::vector<int> results;
        post.setCompletionHandler(
            [&](TweetComposeResult result) { results.push_back(static_cast<int>(result)); });
        EXPECT_TRUE(post.setInitialText("12 km = 7.46 mi ✓"));
        post.send();
        post.cancel();
        EXPECT_EQ(results, std::vector<int>{c.result});
        EXPECT_EQ(post.writtenFile().has_value(), c.canSend);
    }
    const auto posts = filesIn(postsOutboxFolder());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(platform::readWholeFile(posts[0]), "12 km = 7.46 mi ✓");
}

}  // namespace

namespace {

TEST_F(MailTest, TheDemoSendsAMailIntoTheOutbox) {
    const fs::path picture = uitest::outputPath("services-uidemo-mail.png");
    fs::remove(picture);
    ASSERT_EQ(testsupport::runBuiltProgram("uidemo", "mail '" + picture.string() + "'"), 0);
    EXPECT_TRUE(Image::fromPNGFile(picture));
    const auto files = filesIn(mailOutboxFolder());
    ASSERT_EQ(files.size(), 1u);
    const ReadMessage read = readEml(files[0]);
    EXPECT_EQ(read.headers.at("Subject"), "Conversion: 12 km");
    EXPECT_NE(read.body.find("7.456 mi"), std::string::npos);
    EXPECT_EQ(testsupport::runBuiltProgram("uidemo", "mail"), 2);
}

}  // namespace

namespace {

// The view of a tree with that identifier, or null.
View* findView(View& view, const std::string& identifier) {
    if (view.identifier() == identifier) return &view;
    for (const auto& subview : view.subviews())
        if (View* found = findView(*subview, identifier)) return found;
    return nullptr;
}

// Types text into the field of that identifier as the keyboard does.
void typeInto(MailComposeViewController& mail, const std::string& identifier, const std::string& text) {
    auto* input = dynamic_cast<TextInput*>(findView(*mail.view(), identifier));
    ASSERT_NE(input, nullptr) << identifier;
    input->insertText(text);
}

// A tap on the button of the discard sheet Cancel shows: 0 deletes, 1 saves, 2 goes back.
void chooseOnDiscardSheet(MailComposeViewController& mail, int index) {
    ASSERT_NE(mail.discardSheet(), nullptr);
    auto* button =
        dynamic_cast<Control*>(findView(*mail.discardSheet(), "sheet.button." + std::to_string(index)));
    ASSERT_NE(button, nullptr);
    button->sendActionsForControlEvents(kControlEventTouchUpInside);
}

std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// What is written reads back the same: the sheet reopens its drafts with it.
TEST_F(MailTest, AMessageReadsBackAsItWasWritten) {
    MailMessage plain;
    plain.from = "moi@example.org";
    plain.to = {"ami@example.org", "toi@example.org"};
    plain.subject = "12 km";
    plain.body = "12 km = 7.46 mi\r\nSubject: not a header\n";
    MailMessage html = plain;
    html.cc = {"lui@example.org", "Zoé Ñandú <zoe@example.org>", "\"Dupont, Jean\" <jean@example.org>",
               "Ann =?UTF-8?B?x?= <ann@example.org>"};
    html.draftPurpose = "result";
    html.draftOrigin = "0123abcd";
    html.subject = "Conversion : 12 °C font 53,6 °F — résultat envoyé par QAX ✓ =?UTF-8?B?x?=";
    html.body = "<p>Le résultat&nbsp;: <b>53,6 °F</b></p>";
    html.bodyIsHTML = true;
    MailMessage attached = html;
    attached.attachments = {{{0x89, 'P', 'N', 'G', 0, 0xff}, "image/png", "relevé 12 km.png"},
                            {bytes("--=_QAX_part\r\n"), "text/plain", "boundary.txt"}};
    MailMessage empty;
    // A name goes in encoded words when it is not plain ASCII, quoted when it holds a comma.
    const std::string cc = formatMailMessage(html).substr(formatMailMessage(html).find("\r\nCc: ") + 6);
    EXPECT_TRUE(
        cc.starts_with("lui@example.org, =?UTF-8?B?Wm/DqSDDkWFuZMO6?= <zoe@example.org>, \"Dupont, "
                       "Jean\" <jean@example.org>, =?UTF-8?B?"))
        << cc;
    for (const MailMessage& written : {plain, html, attached, empty}) {
        SCOPED_TRACE(written.subject);
        const auto read = parseMailMessage(formatMailMessage(written));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->from, written.from);
        EXPECT_EQ(read->to, written.to);
        EXPECT_EQ(read->cc, written.cc);
        EXPECT_EQ(read->draftPurpose, written.draftPurpose);
        EXPECT_EQ(read->draftOrigin, written.draftOrigin);
        EXPECT_EQ(read->subject, written.subject);
        EXPECT_EQ(read->body, written.body);
        EXPECT_EQ(read->bodyIsHTML, written.bodyIsHTML);
        ASSERT_EQ(read->attachments.size(), written.attachments.size());
        for (size_t i = 0; i < written.attachments.size(); ++i) {
            EXPECT_EQ(read->attachments[i].data, written.attachments[i].data);
            EXPECT_EQ(read->attachments[i].mimeType, written.attachments[i].mimeType);
            EXPECT_EQ(read->attachments[i].fileName, written.attachments[i].fileName);
        }
    }
}

// A draft a person edited by hand, or damaged: what reads is taken, what does not is left out, and
// what is no message at all is none.
TEST_F(MailTest, ADraftEditedByHandReadsAsFarAsItIsAMessage) {
    const fs::path folder = testsupport::fixturesDir() / "ui" / "mail";
    const auto edited = parseMailMessage(platform::readWholeFile(folder / "edited-draft.eml").value());
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->to, (std::vector<std::string>{"ami@example.org", "toi@example.org"})) << "LF line ends";
    EXPECT_EQ(edited->subject, "Résultat de 12 km") << "B and Q words, the blank between them dropped";
    EXPECT_EQ(edited->body, "12 km = 7.46 mi\nA line edited by hand.\n");
    EXPECT_FALSE(edited->bodyIsHTML);

    const auto multipart = parseMailMessage(platform::readWholeFile(folder / "multipart-draft.eml").value());
    ASSERT_TRUE(multipart);
    EXPECT_TRUE(multipart->bodyIsHTML);
    EXPECT_EQ(multipart->body, "<p>Le résultat : <b>53,6 °F</b></p>");
    ASSERT_EQ(multipart->attachments.size(), 1u) << "a file name with a folder is left out";
    EXPECT_EQ(multipart->attachments[0].fileName, "relevé.png");

    std::string manyParts = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (size_t i = 0; i <= kMostMailParts; ++i) manyParts += "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    manyParts += "--b--\r\n";
    const struct {
        const char* name;
        std::string text;
        bool isMessage;
    } cases[] = {
        {"empty", "", false},
        {"no header", "just a line\r\n\r\nand a body", false},
        {"too many parts", manyParts, false},
        {"a body that is not UTF-8", "Subject: s\r\n\r\n\xff\xfe", true},
        {"a subject with a line break inside its word", "Subject: =?UTF-8?B?YQpi?=\r\n\r\nbody", true},
        {"no boundary", "Content-Type: multipart/mixed\r\n\r\n--x\r\n", true},
        {"no end", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = parseMailMessage(c.text);
        ASSERT_EQ(read.has_value(), c.isMessage);
        if (!read) continue;
        EXPECT_TRUE(platform::isValidUtf8(read->body));
        EXPECT_EQ(read->subject.find('\n'), std::string::npos);
    }
}

// Where the keyboard leaves the sheet less room than its fields, its body's lines and its bar need
// (here a phone's sheet standing 100 points lower), the fields slide up under the navigation bar while
// the body is written in, so that the body keeps its lines with the bar on the keyboard; once the body
// is left, they come back.
TEST_F(MailTest, WhereTheKeyboardLeavesLittleRoomTheFieldsGoUnderTheBarWhileTheBodyIsWritten) {
    Application application(nullptr);
    MailComposeViewController mail;
    mail.setMessageBody("12 km = 7.46 mi", false);
    auto sheet = mail.view();
    sheet->setFrame({0, 100, 320, 380});
    application.overlayView().addSubview(sheet);
    auto* body = findView(*sheet, "mail.body");
    auto* to = findView(*sheet, "mail.to");
    ASSERT_TRUE(body && to);
    const Rect toAtRest = to->frame();
    ASSERT_TRUE(body->becomeFirstResponder());
    runFor(1);
    const Keyboard* keyboard = application.keyWindow().keyboard();
    ASSERT_TRUE(keyboard && keyboard->isUp());
    const Rect text = body->convertRectTo(body->bounds(), nullptr);
    EXPECT_GE(text.height(), MailComposeViewController::kBodyLines * Font::systemFont(15).lineHeight());
    auto* save = findView(*sheet, "mail.save");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->superview()->convertRectTo(save->superview()->bounds(), nullptr).maxY(),
              keyboard->frame().minY())
        << "the bar on the keyboard";
    EXPECT_LT(to->frame().minY(), toAtRest.minY()) << "the fields slid up";
    Transaction::flush();
    application.keyWindow().snapshot().writePNG(uitest::outputPath("services-mail-little-room.png"));
    ASSERT_TRUE(to->becomeFirstResponder());
    runFor(1);
    EXPECT_EQ(to->frame(), toAtRest) << "back for the person to write in";
}

// Nothing a person typed is dropped unsaid: a sheet they changed keeps it as a draft when the
// application quits or when the sheet goes, Cancel asks whether to delete or save it, and the next
// sheet for the same purpose gives the draft back: at once when the draft began as the very mail
// asked for, else offered beside it ("Open Draft"). Save writes the draft over itself and Send takes
// it out of the drafts folder. A sheet nobody changed leaves nothing.
TEST_F(MailTest, WhatThePersonTypedIsKeptAsADraftAndComesBack) {
    MailRecorder recorder;
    {
        MailComposeViewController untouched;
        untouched.setPurpose("result");
        untouched.setSubject("Prefilled");
        untouched.view();
        platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
    }
    EXPECT_TRUE(filesIn(mailDraftsFolder()).empty());
    std::vector<std::string> kept;  // the log's lines of drafts kept
    platform::setLogSink([&](platform::LogLevel, std::string_view line) {
        if (line.find("kept as a draft") != std::string_view::npos) kept.emplace_back(line);
    });
    {
        MailComposeViewController mail;
        mail.setPurpose("result");
        mail.setSubject("A conversion");
        EXPECT_EQ(mail.takeUpOrOfferDraft(), MailComposeViewController::DraftOffer::None);
        typeInto(mail, "mail.to", "ami@example.org");
        // The application quits: the draft is kept, and said once; quitting again, or the sheet then
        // going, writes and says nothing more.
        platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
        ASSERT_EQ(filesIn(mailDraftsFolder()).size(), 1u);
        EXPECT_EQ(kept.size(), 1u);
        platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
    }
    EXPECT_EQ(kept.size(), 1u);
    {
        // Changed after it was kept, it is kept again, over the same file.
        MailComposeViewController mail;
        mail.setPurpose("other");
        typeInto(mail, "mail.subject", "Kept twice");
        platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
        typeInto(mail, "mail.body", "More.");
    }
    EXPECT_EQ(kept.size(), 3u);
    platform::setLogSink({});
    ASSERT_EQ(filesIn(mailDraftsFolder()).size(), 2u);
    for (const auto& file : filesIn(mailDraftsFolder()))
        if (readEml(file).headers["Subject"] == "Kept twice") {
            EXPECT_EQ(readEml(file).body, "More.");
            fs::remove(file);
        }
    ASSERT_EQ(filesIn(mailDraftsFolder()).size(), 1u);
    const fs::path draft = filesIn(mailDraftsFolder())[0];
    {
        MailComposeViewController mail;
        mail.setMailComposeDelegate(&recorder);
        mail.setPurpose("result");
        mail.setSubject("Another conversion");
        ASSERT_EQ(mail.takeUpOrOfferDraft(), MailComposeViewController::DraftOffer::Offered);
        EXPECT_EQ(mail.subject(), "Another conversion") << "the mail asked for stays";
        ASSERT_TRUE(mail.openOfferedDraft());
        EXPECT_EQ(mail.subject(), "A conversion") << "the draft's, once asked for";
        EXPECT_EQ(mail.toRecipients(), std::vector<std::string>{"ami@example.org"});
        EXPECT_EQ(mail.draftFile(), draft);
        typeInto(mail, "mail.body", "See you.");
        mail.cancel();
        EXPECT_TRUE(recorder.results.empty()) << "Cancel asks first";
        chooseOnDiscardSheet(mail, 2);
        EXPECT_TRUE(recorder.results.empty()) << "back to the sheet";
        mail.cancel();
        chooseOnDiscardSheet(mail, 1);
        EXPECT_EQ(recorder.results, std::vector<int>{1});
    }
    ASSERT_EQ(filesIn(mailDraftsFolder()), std::vector<fs::path>{draft}) << "saved over itself";
    EXPECT_EQ(readEml(draft).body, "See you.");
    {
        // A second, newer draft of a sheet filled with nothing; deleting it leaves the first.
        MailComposeViewController newer;
        newer.setPurpose("result");
        typeInto(newer, "mail.subject", "Newer");
        newer.keepAsDraft();
    }
    ASSERT_EQ(filesIn(mailDraftsFolder()).size(), 2u);
    {
        MailComposeViewController mail;
        mail.setMailComposeDelegate(&recorder);
        mail.setPurpose("result");
        ASSERT_EQ(mail.takeUpOrOfferDraft(), MailComposeViewController::DraftOffer::Opened)
            << "begun as this mail";
        EXPECT_EQ(mail.subject(), "Newer");
        mail.cancel();
        chooseOnDiscardSheet(mail, 0);
        EXPECT_EQ(recorder.results.back(), 0);
    }
    ASSERT_EQ(filesIn(mailDraftsFolder()), std::vector<fs::path>{draft});
    {
        MailComposeViewController mail;
        mail.setMailComposeDelegate(&recorder);
        mail.setPurpose("result");
        ASSERT_EQ(mail.takeUpOrOfferDraft(), MailComposeViewController::DraftOffer::Offered);
        ASSERT_TRUE(mail.openOfferedDraft());
        mail.send();
        EXPECT_EQ(recorder.results.back(), 2);
    }
    EXPECT_TRUE(filesIn(mailDraftsFolder()).empty()) << "sent, it is no draft any more";
    ASSERT_EQ(filesIn(mailOutboxFolder()).size(), 1u);
    EXPECT_EQ(readEml(filesIn(mailOutboxFolder())[0]).body, "See you.");
    MailComposeViewController none;
    none.setPurpose("result");
    EXPECT_EQ(none.takeUpOrOfferDraft(), MailComposeViewController::DraftOffer::None);
    EXPECT_FALSE(none.openOfferedDraft());
}

// A draft belongs to what its sheet was opened for. Each sheet below is filled as its screen fills it
// and then looks for a draft: only one of its own purpose answers, at once when it began as this very
// mail, otherwise offered on the bar beside the mail asked for, which stays until the person opens the
// draft (what they typed in it meanwhile becomes a draft of its own). The bar says which it is.
TEST_F(MailTest, ADraftComesBackOnlyInASheetOfItsPurposeAndNeverInPlaceOfTheMailAskedFor) {
    using Offer = MailComposeViewController::DraftOffer;
    struct Sheet {
        const char* purpose;
        const char* body;   // as the program fills it
        const char* typed;  // what the person types in the body, then quits
        Offer offer;
        std::string shown;  // the body once offered (the draft's, when it opened)
    };
    const Sheet sheets[] = {
        {"result", "3 m = 9.84 ft", "For the shelf.", Offer::None, "3 m = 9.84 ft"},
        {"friend", "Try QAX.", nullptr, Offer::None, "Try QAX."},
        {"support", "Device: Linux", "The wheel sticks.", Offer::None, "Device: Linux"},
        {"result", "5 kg = 11.02 lb", nullptr, Offer::Offered, "5 kg = 11.02 lb"},
        {"result", "3 m = 9.84 ft", nullptr, Offer::Opened, "3 m = 9.84 ft\n\nFor the shelf."},
        {"support", "Device: Linux", nullptr, Offer::Opened, "Device: Linux\n\nThe wheel sticks."},
        {"friend", "Try QAX.", nullptr, Offer::None, "Try QAX."},
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(std::string(sheet.purpose) + " " + sheet.body);
        MailComposeViewController mail;
        mail.setPurpose(sheet.purpose);
        mail.setMessageBody(sheet.body, false);
        EXPECT_EQ(mail.takeUpOrOfferDraft(), sheet.offer);
        mail.view();
        runFor(0.1);
        Transaction::flush();
        const Bitmap drawn = render(*mail.view()->layer(), 0, 1);
        EXPECT_EQ(mail.messageBody(), sheet.shown);
        const std::string dump = dumpTree(*mail.view()->layer(), 0);
        const std::string lastLine = sheet.shown.substr(sheet.shown.rfind('\n') + 1);
        EXPECT_NE(dump.find(lastLine), std::string::npos) << dump;
        EXPECT_EQ(dump.find("Open Draft") != std::string::npos, sheet.offer == Offer::Offered) << dump;
        EXPECT_EQ(dump.find("text \"Draft\"") != std::string::npos, sheet.offer == Offer::Opened) << dump;
        if (sheet.offer != Offer::None)
            drawn.writePNG(uitest::outputPath(std::string("services-mail-draft-") +
                                              (sheet.offer == Offer::Opened ? "opened" : "offered") +
                                              ".png"));
        if (sheet.typed) {
            typeInto(mail, "mail.body", sheet.typed);
            platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
        }
    }
    EXPECT_EQ(filesIn(mailDraftsFolder()).size(), 2u);

    // Offered beside another result: the mail asked for, typed in, becomes a draft of its own when the
    // person opens the one offered, and is offered in turn.
    MailComposeViewController mail;
    mail.setPurpose("result");
    mail.setMessageBody("1 l = 0.26 gal", false);
    ASSERT_EQ(mail.takeUpOrOfferDraft(), Offer::Offered);
    typeInto(mail, "mail.body", "For the tank.");
    ASSERT_TRUE(mail.openOfferedDraft());
    EXPECT_EQ(mail.messageBody(), "3 m = 9.84 ft\n\nFor the shelf.");
    EXPECT_EQ(mail.offeredDraft(), std::nullopt);
    ASSERT_EQ(filesIn(mailDraftsFolder()).size(), 3u);
    MailComposeViewController again;
    again.setPurpose("result");
    again.setMessageBody("1 l = 0.26 gal", false);
    ASSERT_EQ(again.takeUpOrOfferDraft(), Offer::Opened);
    EXPECT_EQ(again.messageBody(), "1 l = 0.26 gal\n\nFor the tank.");
}

// Runs the main loop until the mail program has answered (a bounded number of passes, each waiting
// for the next event).
void waitForTheMailProgram(const MailComposeViewController& mail) {
    for (int pass = 0; pass < 1000 && mail.isHandingOver(); ++pass) platform::RunLoop::main().runOnce();
}

// In a window session (an X server of the test's own) Send first writes the message to the outbox,
// then hands it to xdg-email, a stand-in that answers only when the test lets it: meanwhile the sheet
// shows it hands the message over (after half a second, virtual), and only the answer decides. Taken,
// the outbox copy goes; refused, missing, without a mail program of the desktop (xdg-email's status
// 3) or a subject too long for a command line, it stays, and the sheet says why. A body too long for a
// command line goes as an attached text file; a recipient goes as its address.
TEST_F(MailTest, InAWindowTheOutcomeOfTheHandOverIsWaitedForAndTold) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    const std::string longText(138 * 1024, 'x');
    const struct {
        const char* name;
        std::optional<int> status;  // the stand-in's; none: there is no xdg-email
        std::string subject, body;
        MailDelivery delivery;
        MailOutboxReason reason;
        bool asked;  // xdg-email was run
    } cases[] = {
        {"taken", 0, "Conversion", "12 km = 7.46 mi", MailDelivery::MailProgram, MailOutboxReason::None,
         true},
        {"refused", 4, "Conversion", "12 km = 7.46 mi", MailDelivery::Outbox,
         MailOutboxReason::MailProgramFailed, true},
        {"no mail program on the desktop", 3, "Conversion", "12 km", MailDelivery::Outbox,
         MailOutboxReason::NoMailTool, true},
        {"missing", std::nullopt, "Conversion", "12 km", MailDelivery::Outbox,
         MailOutboxReason::NoMailProgram, false},
        {"a long subject", 0, longText, "12 km", MailDelivery::Outbox, MailOutboxReason::TooLong, false},
        {"a long body", 0, "Conversion", longText, MailDelivery::MailProgram, MailOutboxReason::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        std::optional<uitest::DesktopStandIn> standIn;
        std::optional<uitest::EnvironmentScope> noPath;
        if (c.status)
            standIn.emplace(home.path(), "xdg-email", *c.status);
        else
            noPath.emplace("PATH", (home.path() / "bin").string());
        Application application(nullptr);
        std::string error;
        ASSERT_TRUE(application.keyWindow().openOnScreen(&error)) << error;
        MailComposeViewController mail;
        MailRecorder recorder;
        mail.setMailComposeDelegate(&recorder);
        mail.setSubject(c.subject);
        mail.setMessageBody(c.body, false);
        mail.setToRecipients({"Ann Example <ami@example.org>"});
        application.overlayView().addSubview(mail.view());
        mail.send();
        ASSERT_EQ(filesIn(mailOutboxFolder()).size(), 1u) << "in the outbox before anything else";
        if (c.asked) {
            ASSERT_TRUE(mail.isHandingOver());
            EXPECT_TRUE(recorder.results.empty()) << "no outcome is guessed";
            EXPECT_FALSE(mail.canSend());
            runFor(MailComposeViewController::kHandingOverDelay - 0.1);
            EXPECT_EQ(findView(*mail.view(), "mail.handingOver"), nullptr);
            runFor(0.2);
            EXPECT_NE(findView(*mail.view(), "mail.handingOver"), nullptr);
            Transaction::flush();
            const std::string dump = dumpTree(*mail.view()->layer(), 0);
            for (const char* off : {"button notEnabled \"Send\"", "button notEnabled \"Save Draft\""})
                EXPECT_NE(dump.find(off), std::string::npos) << off << "\n" << dump;
            EXPECT_NE(dump.find("button \"Cancel\""), std::string::npos) << "Cancel answers\n" << dump;
            if (std::string(c.name) == "refused")
                render(*mail.view()->layer(), 0, 1)
                    .writePNG(uitest::outputPath("services-mail-handing-over.png"));
            standIn->answer();
            waitForTheMailProgram(mail);
        }
        ASSERT_FALSE(mail.isHandingOver());
        EXPECT_EQ(recorder.results, std::vector<int>{2});
        EXPECT_EQ(recorder.closed, 0);
        EXPECT_EQ(mail.delivery(), c.delivery);
        EXPECT_EQ(mail.outboxReason(), c.reason);
        EXPECT_EQ(filesIn(mailOutboxFolder()).size(), c.delivery == MailDelivery::Outbox ? 1u : 0u);
        if (!c.asked) {
            EXPECT_FALSE(standIn && standIn->wasRun());
            continue;
        }
        const std::string recorded = standIn->record();
        EXPECT_NE(recorded.find(std::string("--to") + '\0' + "ami@example.org" + '\0'), std::string::npos)
            << "the address alone";
        const bool bodyAsFile = c.body.size() > MailComposeViewController::kLongestBodyArgument;
        EXPECT_EQ(recorded.find("--body") == std::string::npos, bodyAsFile);
        if (bodyAsFile) {
            const size_t at = recorded.find(std::string("--attach") + '\0');
            ASSERT_NE(at, std::string::npos);
            const std::string file = recorded.substr(at + 9, recorded.find('\0', at + 9) - at - 9);
            EXPECT_EQ(fs::path(file).filename(), "message.txt");
            EXPECT_EQ(platform::readWholeFile(file), c.body);
        }
    }
}

// A mail program that does not answer holds nothing: while it has the message, Cancel and Escape
// close the sheet at once (the message staying in the outbox for the program), Send and Save Draft
// stay off, and the outcome comes when the program ends, told as it would have been with the sheet up.
TEST_F(MailTest, WhileTheMailProgramHasTheMessageCancelAndEscapeCloseTheSheet) {
    uitest::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start (Debian package xvfb)";
    uitest::EnvironmentScope display("DISPLAY", xvfb.display());
    uitest::EnvironmentScope driver("SDL_VIDEODRIVER", "x11");
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        testsupport::TempHome home;
        uitest::DesktopStandIn standIn(home.path(), "xdg-email", 0);
        Application application(nullptr);
        std::string error;
        ASSERT_TRUE(application.keyWindow().openOnScreen(&error)) << error;
        MailComposeViewController mail;
        MailRecorder recorder;
        mail.setMailComposeDelegate(&recorder);
        mail.setSubject("Conversion");
        mail.setMessageBody("12 km = 7.46 mi", false);
        mail.setToRecipients({"ami@example.org"});
        application.overlayView().addSubview(mail.view());
        typeInto(mail, "mail.body", "See you.");
        mail.send();
        ASSERT_TRUE(mail.isHandingOver());
        runFor(1);
        mail.saveDraft();
        mail.send();
        if (escape) {
            EXPECT_TRUE(application.keyWindow().escape());
        } else {
            auto* cancel = dynamic_cast<Control*>(findView(*mail.view(), "mail.cancel"));
            ASSERT_NE(cancel, nullptr);
            cancel->sendActionsForControlEvents(kControlEventTouchUpInside);
        }
        EXPECT_EQ(recorder.closed, 1) << "the sheet is to go";
        EXPECT_TRUE(recorder.results.empty()) << "the outcome waits for the program";
        EXPECT_TRUE(mail.wasClosedWhileHandingOver());
        EXPECT_EQ(mail.discardSheet(), nullptr) << "nothing is asked: the mail is sent";
        mail.cancel();
        EXPECT_EQ(recorder.closed, 1) << "once";
        EXPECT_TRUE(filesIn(mailDraftsFolder()).empty());
        EXPECT_EQ(filesIn(mailOutboxFolder()).size(), 1u) << "kept for the program meanwhile";
        // The screen takes the sheet away; the mail program answers later.
        mail.view()->removeFromSuperview();
        platform::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
        EXPECT_TRUE(filesIn(mailDraftsFolder()).empty()) << "a mail handed over is no draft";
        standIn.answer();
        waitForTheMailProgram(mail);
        EXPECT_EQ(recorder.results, std::vector<int>{2});
        EXPECT_EQ(mail.delivery(), MailDelivery::MailProgram);
        EXPECT_TRUE(filesIn(mailOutboxFolder()).empty()) << "taken";
    }
}

}  // namespace
